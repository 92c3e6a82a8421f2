/*
 * Defines the one hook table, which starts with do-nothing defaults.
 */
#include "framework/net/net_hooks.h"

NetHooks g_netHooks;
