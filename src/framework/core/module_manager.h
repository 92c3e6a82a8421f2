#pragma once

// The script modules. Least form: there are none to unload yet; the module
// work completes it in place.
class ModuleManager
{
public:
    void unloadModules() {}
    void clear() {}
};

extern ModuleManager g_modules;
