/*
 * Fills plain option members from an INI file at start-up and keeps the KSML Config objects that
 * callers share by pointer. init() comes first and creates a settings object with no file yet;
 * loadSettings() later ties it to one. Other files go through load() or create() into m_loaded,
 * where get() finds them by name, so repeated requests give the same object. terminate() saves the
 * settings, unloads what is open and drops the manager's pointers.
 */
#include "framework/core/config_manager.h"

#include <algorithm>

#include <INIReader.h>

#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/stdext/exception.h"

ConfigManager g_configs;

namespace {

// Clamped before narrowing: 65536 must not become 0, which means "the
// driver's maximum", nor 70000 become 4464.
uint16_t readSize(const INIReader& reader, const char* key, uint16_t held)
{
    // The held value is the default, so a missing or non-numeric entry leaves the size as it was.
    const long value = reader.GetInteger("graphics", key, held);
    return static_cast<uint16_t>(std::clamp<long>(value, 0, 65535));
}

} // namespace

void ConfigManager::init()
{
    m_settings = std::make_shared<Config>();
    loadPublicConfig("config.ini");
}

void ConfigManager::loadPublicConfig(const std::string& file)
{
    try {
        const std::string contents = g_resources.readFileContents(file);
        const INIReader reader(contents.data(), contents.size());
        // A syntax error is reported as a positive line number and passes here: the entries that
        // did parse are used.
        if (reader.ParseError() < 0) {
            g_logger.error("Failed to read config ksml '{}''", file);
            return;
        }
        m_maxAtlasSize = readSize(reader, "maxAtlasSize", m_maxAtlasSize);
        m_mapAtlasSize = readSize(reader, "mapAtlasSize", m_mapAtlasSize);
        m_foregroundAtlasSize = readSize(reader, "foregroundAtlasSize", m_foregroundAtlasSize);
        // Only this size has a floor: 1024 in the file ends up as 2048.
        m_maxAtlasSize = std::max<uint16_t>(m_maxAtlasSize, 2048);

        m_widgetFont = reader.Get("font", "widget", m_widgetFont);
        m_staticTextFont = reader.Get("font", "static-text", m_staticTextFont);
        m_animatedTextFont = reader.Get("font", "animated-text", m_animatedTextFont);
        m_creatureTextFont = reader.Get("font", "creature-text", m_creatureTextFont);
        m_itemCountFont = reader.Get("font", "item-count", m_itemCountFont);
        // Negative numbers become 0 before the cast, which would turn -1 into 2^64 - 1. An absent
        // key also gives 0, not the held value.
        m_httpMaxBodySize = static_cast<uint64_t>(std::max<long>(reader.GetInteger("http", "maxBodySize", 0), 0));
        m_httpMaxDownloadSize = static_cast<uint64_t>(std::max<long>(reader.GetInteger("http", "maxDownloadSize", 0), 0));
    } catch (const stdext::exception& e) {
        g_logger.error("Failed to parse public config '{}': {}", file, e.what());
    }
}

void ConfigManager::terminate()
{
    if (m_settings) {
        if (!m_settings->getFileName().empty()) {
            // A failed write logs it; nothing else can be done at exit.
            (void)m_settings->save();
            m_settings->unload();
        }
        m_settings.reset();
    }
    for (const auto& config : m_loaded)
        if (config->isLoaded())
            config->unload();
    m_loaded.clear();
}

ConfigPtr ConfigManager::loadSettings(const std::string& file)
{
    if (file.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    // The pointer is null after terminate(). Otherwise the same object is loaded again, so holders
    // of an earlier getSettings() result see the new file.
    if (!m_settings)
        m_settings = std::make_shared<Config>();
    return m_settings->load(file) ? m_settings : nullptr;
}

void ConfigManager::saveSettings()
{
    // A failed write logs it; the settings stay in memory.
    if (m_settings && !m_settings->getFileName().empty())
        (void)m_settings->save();
}

ConfigPtr ConfigManager::get(const std::string& file)
{
    for (const auto& config : m_loaded)
        if (config->getFileName() == file)
            return config;
    return nullptr;
}

ConfigPtr ConfigManager::load(const std::string& file)
{
    if (file.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    if (ConfigPtr config = get(file))
        return config;
    auto config = std::make_shared<Config>();
    if (!config->load(file))
        return nullptr;
    m_loaded.push_back(config);
    return config;
}

ConfigPtr ConfigManager::create(const std::string& file)
{
    if (ConfigPtr config = load(file))
        return config;
    // A file that exists but did not parse is left alone: creating would
    // write an empty document over it.
    if (!file.empty() && g_resources.fileExists(file))
        return nullptr;
    auto config = std::make_shared<Config>();
    config->setFileName(file);
    // A failed write logs it; the new configuration works in memory.
    (void)config->save();
    // Listed even when the write failed, so a later get() or load() of this name returns this
    // object.
    m_loaded.push_back(config);
    return config;
}

bool ConfigManager::unload(const std::string& file)
{
    // This pointer keeps the Config alive while the list drops its own; other holders are left
    // with an unloaded object.
    ConfigPtr config = get(file);
    if (!config)
        return false;
    config->unload();
    m_loaded.remove(config);
    return true;
}
