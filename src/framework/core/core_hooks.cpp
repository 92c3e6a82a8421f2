/*
 * Defines the one g_coreHooks object, which starts with the header's default answers.
 */
#include "framework/core/core_hooks.h"

CoreHooks g_coreHooks;
