#pragma once

#include <memory>
#include <string>
#include <unordered_map>

// The loaded HTML documents. Least form: the table only; the HTML work
// completes it in place. Logic thread.
class HtmlManager
{
public:
    // Releases everything each document holds.
    void clear() { m_documents.clear(); }
    size_t documentCount() const { return m_documents.size(); }

private:
    std::unordered_map<std::string, std::shared_ptr<void>> m_documents;
};

extern HtmlManager g_html;
