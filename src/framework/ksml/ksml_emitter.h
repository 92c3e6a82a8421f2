#pragma once

#include <string>

#include "framework/ksml/declarations.h"

// Writes trees back as KSML text, in the line forms the reader produces.
class KSMLEmitter
{
public:
    static std::string emitNode(const KSMLNodePtr& node, int depth);
    static std::string emitDocument(const KSMLDocumentPtr& document);
};
