#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

    // Whether a text is a reference, and what it resolved to, if anything.
    struct Resolved
    {
        bool isReference = false;
        std::optional<std::string> text;
    };

    static void resolveVariables(const KSMLNodePtr& node, const VariableTable& variables, KSMLDocument* doc);
    static Resolved resolveValue(std::string_view text, const VariableTable& variables);
    static std::optional<std::string> resolveVariable(const std::string& name, const VariableTable& variables, std::unordered_set<std::string>& resolving);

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
