// The game server's per-frame update, its pause and speed, and the flush that forwards what participants sent.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// servertick runs once per server frame after the clocks advanced;
// flushgamepackets after the frame's network events. A flush builds one
// buffer (a flushchunk) holding every participant's positions and messages
// twice over, and each receiver's packet is a window into it that leaves out
// its own bytes; the chunk lives until its last packet is freed. Pausing and
// an idle server freeze mapmillis, actions, items and the time limit. Main
// thread only.

struct clientrecord;

struct flushchunk
{
    int32_t uses;   // packets still pointing into it
    int32_t length;
    uint8_t *data;
};
// Chunks that queued packets still point into.
extern dynarray<flushchunk> flushchunks;
// The network clock of the last flush slot; slots are 33 ms apart.
extern uint32_t lastflushtime;
// The length of the last chunk built, both copies (for measurements).
extern int32_t lastchunklength;

// ---- pause and speed ---------------------------------------------------------------

// Broadcast msg_pausegame only when the value changes.
void setserverpaused(bool paused);
void pausebyclient(bool paused, int client);
// Unpauses when nobody left may end the pause (local, or privileged as pausing needs).
void checkpauseallowed();
// Clamped to 10..1000 percent; broadcast msg_gamespeed only when it changes.
void setservergamespeed(int32_t speed);
void speedbyclient(int32_t speed, int client);

// ---- the game's course ----------------------------------------------------------------

// A timed game past its limit.
bool gameover();
void endgamenow();
void checkintermission();
// Sends the record's waiting position bytes now, to all but its owner.
void flushposition(clientrecord *record);
