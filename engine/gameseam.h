// The calls the engine makes into the game, implemented under game/.
#pragma once

// ---- console and HUD --------------------------------------------------------

// Width in pixels that the current game mode's own view takes from the
// console (0 without one).
int modeclipconsole(int w, int h);
