#include "framework/core/application.h"

Application g_app;
