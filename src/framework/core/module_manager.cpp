#include "framework/core/module_manager.h"

ModuleManager g_modules;
