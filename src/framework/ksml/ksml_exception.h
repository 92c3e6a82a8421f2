#pragma once

#include <string_view>

#include "framework/ksml/declarations.h"
#include "framework/stdext/exception.h"

// Error of the reader and of the node accessors; the text names the source
// (and the line, for reader errors) so that one log line locates the fault.
class KSMLException : public stdext::exception
{
public:
    KSMLException(const KSMLNodePtr& node, std::string_view message);
    KSMLException(const KSMLDocumentPtr& doc, std::string_view message, int line = -1);
};
