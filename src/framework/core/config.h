#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/ksml/ksml_document.h"
#include "framework/lua/lua_object.h"

// One KSML settings file whose top-level children are the keys. Scripts read,
// change and save it; runs on the Lua thread.
class Config : public LuaObject
{
public:
    Config();

    [[nodiscard]] bool load(const std::string& file);
    [[nodiscard]] bool save();
    bool unload();
    void clear();

    const std::string& getFileName() const { return m_fileName; }
    void setFileName(std::string fileName) { m_fileName = std::move(fileName); }
    bool isLoaded() const { return !m_fileName.empty() && m_doc; }

    bool exists(const std::string& key);
    std::string getValue(const std::string& key);
    void setValue(const std::string& key, const std::string& value);
    std::vector<std::string> getList(const std::string& key);
    void setList(const std::string& key, const std::vector<std::string>& list);
    void remove(const std::string& key);

    KSMLNodePtr getNode(const std::string& key);
    int getNodeSize(const std::string& key);
    void setNode(const std::string& key, const KSMLNodePtr& node);
    void mergeNode(const std::string& key, const KSMLNodePtr& node);
    KSMLNodePtr getOrCreateNode(const std::string& key, const KSMLNodePtr& defaultNode);

    // Set when the file existed but could not be read: saving would replace
    // settings the user still has on disk, so this Config never saves.
    bool isUnreadable() const { return m_unreadable; }

private:
    std::string m_fileName;
    KSMLDocumentPtr m_doc;
    bool m_unreadable = false;
};

using ConfigPtr = std::shared_ptr<Config>;
