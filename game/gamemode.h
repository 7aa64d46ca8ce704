// The game client's current game mode.
#pragma once

#include <cstdint>

enum
{
    MODE_COOPEDIT = 1 // cooperative editing
};

// The mode of the game being played (numbers -3..22).
extern int32_t gamemode;

// Whether the players of a mode may edit the map together.
bool modeallowsedit(int32_t mode);
