// Spectating: the followed player and the camera's questions, the player's statistics, the taunt and the ammunition HUD's lists.
#pragma once

#include <cstdint>

struct gameplayer;

// followcn is the followed client number (-1 none) and followdir the step
// of the last nextfollow (0 after a follow by name or a stop). The target
// counts only while it is valid: the local player spectates and the slot
// holds a player that is not a spectator. Main thread only.

extern int32_t followcn;
extern int32_t followdir;
// The ammunition HUD's lists, -1 for an empty entry.
extern int32_t ammohudup[3];
extern int32_t ammohuddown[3];
extern int32_t ammohudcycle[7];

// The followed player when valid, else null.
gameplayer *followedplayer();
// The local player with thirdperson on; else the followed player when
// valid; else the local player.
gameplayer *viewedplayer();
// The first other player in the players list whose body the segment from
// the local player to the point under the crosshair meets; null when none.
gameplayer *playerundercrosshair();
// Stops following and prints "follow off"; nothing when not following.
void endfollow();
// Follows the next (dir >= 0) or previous non-spectator player; stops
// following when there is none.
void nextfollow(int dir);
// The camera's hooks (spectatorcamera, cameraclips, viewingdead) are in
// engine/gameseam.h.
