// What the game server's hosting half tells the rest of the program about the game it runs.
#pragma once

// The game's identifier, "fps": map files name the game that wrote them
// with it.
const char *gameidstring();
