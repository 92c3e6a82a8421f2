#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "framework/ksml/ksml_node.h"

// The root node of one KSML file, with the file's name as its source and the
// table of its top-level variables.
class KSMLDocument : public KSMLNode
{
public:
    using VariableTable = std::unordered_map<std::string, std::string>;

    static KSMLDocumentPtr create();
    static KSMLDocumentPtr parse(const std::string& fileName);
    static KSMLDocumentPtr parse(std::istream& in, std::string_view source);

    std::string emit() override;
    [[nodiscard]] bool save(const std::string& fileName);

    VariableTable& globalVariables() { return m_globals; }
    const VariableTable& globalVariables() const { return m_globals; }

    std::shared_ptr<KSMLDocument> asDocument() { return std::static_pointer_cast<KSMLDocument>(shared_from_this()); }

private:
    VariableTable m_globals;
};
