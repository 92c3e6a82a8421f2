#include "client/game/game.h"

Game g_game;
