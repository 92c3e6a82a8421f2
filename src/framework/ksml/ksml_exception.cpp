#include "framework/ksml/ksml_exception.h"

#include "framework/ksml/ksml_document.h"

KSMLException::KSMLException(const KSMLNodePtr& node, std::string_view message)
{
    m_what = "KSML error";
    if (node && !node->source().empty()) {
        m_what += " in '";
        m_what += node->source();
        m_what += "'";
    }
    m_what += ": ";
    m_what += message;
}

KSMLException::KSMLException(const KSMLDocumentPtr& doc, std::string_view message, int line)
{
    m_what = "KSML error";
    if (doc && !doc->source().empty()) {
        m_what += " in '";
        m_what += doc->source();
        m_what += "'";
        // The line appears only beside a named source; the default -1 omits it.
        if (line >= 0) {
            m_what += " at line ";
            m_what += std::to_string(line);
        }
    }
    m_what += ": ";
    m_what += message;
}
