#include "client/game/game_config.h"

GameConfig g_gameConfig;
