/*
 * Declares the manager behind g_configs, which holds start-up options as plain values and script
 * settings as shared Config objects. The option getters return the defaults below until
 * loadPublicConfig() has run. The settings object is separate from the list of named files, so
 * get() and unload() do not reach it.
 */
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "framework/core/config.h"

// "config.ini", read once before any script runs, and the KSML settings
// files that scripts keep between runs (g_configs).
class ConfigManager
{
public:
    void init();
    void loadPublicConfig(const std::string& file);
    void terminate();

    // Null before init() and after terminate().
    ConfigPtr getSettings() const { return m_settings; }
    ConfigPtr loadSettings(const std::string& file);
    void saveSettings();

    // Looks only among files already opened and returns null for others; load() is the call that
    // reads the disk.
    ConfigPtr get(const std::string& file);
    ConfigPtr load(const std::string& file);
    ConfigPtr create(const std::string& file);
    bool unload(const std::string& file);

    uint16_t getMaxAtlasSize() const { return m_maxAtlasSize; }
    uint16_t getMapAtlasSize() const { return m_mapAtlasSize; }
    uint16_t getForegroundAtlasSize() const { return m_foregroundAtlasSize; }
    const std::string& getWidgetFont() const { return m_widgetFont; }
    const std::string& getStaticTextFont() const { return m_staticTextFont; }
    const std::string& getAnimatedTextFont() const { return m_animatedTextFont; }
    const std::string& getCreatureTextFont() const { return m_creatureTextFont; }
    const std::string& getItemCountFont() const { return m_itemCountFont; }
    // Limits on g_http response bodies in bytes ("http" section); 0 keeps
    // the service's own.
    uint64_t getHttpMaxBodySize() const { return m_httpMaxBodySize; }
    uint64_t getHttpMaxDownloadSize() const { return m_httpMaxDownloadSize; }

private:
    ConfigPtr m_settings;
    // Holds at most one entry per file name as long as additions go through load(), which searches
    // here first.
    std::list<ConfigPtr> m_loaded;

    uint16_t m_maxAtlasSize = 8192;
    uint16_t m_mapAtlasSize = 0;
    uint16_t m_foregroundAtlasSize = 2048;
    std::string m_widgetFont;
    std::string m_staticTextFont;
    std::string m_animatedTextFont;
    std::string m_creatureTextFont;
    std::string m_itemCountFont;
    uint64_t m_httpMaxBodySize = 0;
    uint64_t m_httpMaxDownloadSize = 0;
};

extern ConfigManager g_configs;
