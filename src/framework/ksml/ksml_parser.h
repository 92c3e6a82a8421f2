#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ksml/ksml_document.h"

// The state of one read of KSML text into a document; lives for one call of
// KSMLDocument::parse.
class KSMLParser
{
public:
    using VariableTable = KSMLDocument::VariableTable;

    KSMLParser(KSMLDocumentPtr doc, std::istream& in);

    void parse();

    // Deeper lines are refused: every walk of a tree (writing it back, the
    // widgets made from it) follows its nesting, and the Lua tables of a
    // tree stop at the same depth.
    static constexpr int MaxDepth = 256;

private:
    void parseLine(std::string_view line);
    void parseNode(std::string_view line);
    int getLineDepth(std::string_view line, bool blockMode = false);
    std::string readBlock(std::string_view indicator);

    int m_currentDepth = 0;
    int m_currentLine = 0;
    KSMLDocumentPtr m_doc;
    KSMLNodePtr m_currentParent;
    KSMLNodePtr m_previousNode;
    // The parent of the lines at each depth up to the current one: climbing
    // back by k levels from the current parent lands where the parent of
    // each node's parent would lead, without a map entry per node.
    std::vector<KSMLNodePtr> m_parents;
    std::istream& m_in;
};

// Trimmed, then without one pair of matching surrounding quotes.
std::string trimAndUnquote(std::string text);
