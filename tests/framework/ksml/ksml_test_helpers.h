/*
 * Lets tests parse KSML from a string under a source name of their choice and collect the lines
 * logged since a given moment.
 */
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "framework/core/logger.h"
#include "framework/ksml/ksml_document.h"
#include "log_since.h"

inline KSMLDocumentPtr parseText(const std::string& text, const std::string& source = "/test.ksml")
{
    std::istringstream in(text);
    return KSMLDocument::parse(in, source);
}

// The texts logged from the moment of construction on.
class LogCapture
{
public:
    LogCapture() : m_start(logMark()) {}
    std::vector<std::string> lines() const { return logSince(m_start); }

private:
    size_t m_start;
};
