#include "framework/net/http.h"

Http g_http;
