#include "framework/graphics/draw_pool_manager.h"

DrawPoolManager g_drawPool;

bool DrawPoolManager::isRecording() const { return false; }
