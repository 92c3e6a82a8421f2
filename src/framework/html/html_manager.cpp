#include "framework/html/html_manager.h"

HtmlManager g_html;
