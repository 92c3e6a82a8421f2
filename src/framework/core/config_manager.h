#pragma once

// The configuration and the settings files. Least form: it starts and stops;
// the configuration work completes it in place.
class ConfigManager
{
public:
    void init() {}
    void terminate() {}
};

extern ConfigManager g_configs;
