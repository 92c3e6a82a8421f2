#include "client/things/thing_type_manager.h"

ThingTypeManager g_things;
