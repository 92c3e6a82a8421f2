#include "framework/core/config_manager.h"

ConfigManager g_configs;
