/*
 * Keeps values, lists and nodes under string keys in one document tied to a file name. Loading
 * sets that name and, on success, replaces the document; the setters change only memory until
 * save() writes it out, except that getOrCreateNode() saves by itself when it adds a default. A
 * flag set by a failed parse blocks saving until a later load or an unload clears it.
 */
#include "framework/core/config.h"

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"

Config::Config() : m_doc(KSMLDocument::create()) {}

bool Config::load(const std::string& file)
{
    // The name is taken first, so a settings file that does not exist yet
    // is written on the first save.
    m_fileName = file;
    if (!g_resources.fileExists(file)) {
        m_unreadable = false;
        return false;
    }
    try {
        // When parse() throws, the assignment does not happen and the previous document stays in
        // use.
        m_doc = KSMLDocument::parse(file);
        m_unreadable = false;
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error("Unable to parse configuration file '{}': {}", file, e.what());
        m_unreadable = true;
        return false;
    }
}

bool Config::save()
{
    if (m_fileName.empty() || !m_doc)
        return false;
    // Writing now would replace the file that failed to parse with a document that never took in
    // its content.
    if (m_unreadable) {
        g_logger.error("Configuration file '{}' was not saved: it could not be read, and its content is kept", m_fileName);
        return false;
    }
    return m_doc->save(m_fileName);
}

bool Config::unload()
{
    if (!isLoaded())
        return false;
    m_doc.reset();
    m_fileName.clear();
    m_unreadable = false;
    return true;
}

// An unloaded Config has no document: reads give nothing and writes are
// dropped, since scripts may still hold it.

void Config::clear()
{
    if (m_doc)
        m_doc->clear();
}

bool Config::exists(const std::string& key) { return m_doc && m_doc->get(key) != nullptr; }

std::string Config::getValue(const std::string& key)
{
    const KSMLNodePtr child = m_doc ? m_doc->get(key) : nullptr;
    return child ? child->value<std::string>() : std::string();
}

void Config::setValue(const std::string& key, const std::string& value)
{
    // An empty value is not stored but deletes the key; getValue() returns an empty string for a
    // missing key, so only exists() shows the difference.
    if (value.empty()) {
        remove(key);
        return;
    }
    if (m_doc)
        m_doc->addChild(KSMLNode::create(key, value));
}

std::vector<std::string> Config::getList(const std::string& key)
{
    std::vector<std::string> list;
    if (const KSMLNodePtr child = m_doc ? m_doc->get(key) : nullptr)
        for (const auto& item : child->children())
            list.push_back(item->value<std::string>());
    return list;
}

void Config::setList(const std::string& key, const std::vector<std::string>& list)
{
    // The old list goes first, so an empty list simply deletes the key.
    remove(key);
    if (list.empty() || !m_doc)
        return;
    auto node = KSMLNode::create(key, true);
    for (const auto& item : list)
        node->writeIn(item);
    m_doc->addChild(node);
}

void Config::remove(const std::string& key)
{
    if (const KSMLNodePtr child = m_doc ? m_doc->get(key) : nullptr)
        m_doc->removeChild(child);
}

KSMLNodePtr Config::getNode(const std::string& key) { return m_doc ? m_doc->get(key) : nullptr; }

int Config::getNodeSize(const std::string& key)
{
    const KSMLNodePtr child = getNode(key);
    return child ? static_cast<int>(child->children().size()) : 0;
}

void Config::setNode(const std::string& key, const KSMLNodePtr& node)
{
    // Removal comes before the null check in mergeNode(), so passing a null node deletes the key.
    remove(key);
    mergeNode(key, node);
}

void Config::mergeNode(const std::string& key, const KSMLNodePtr& node)
{
    if (!m_doc || !node)
        return;
    // The tag and unique flag are set on a clone, which leaves the caller's node as it was.
    KSMLNodePtr copy = node->clone();
    copy->setTag(key);
    copy->setUnique(true);
    m_doc->addChild(copy);
}

KSMLNodePtr Config::getOrCreateNode(const std::string& key, const KSMLNodePtr& defaultNode)
{
    if (KSMLNodePtr child = getNode(key))
        return child;
    // Without a default, a missing key gives null and nothing is added or saved.
    if (!defaultNode)
        return nullptr;
    mergeNode(key, defaultNode);
    // A failed write logs it; the node is in memory all the same.
    (void)save();
    return defaultNode;
}
