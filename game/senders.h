// The game client's commands to the server as plain operations, for the parts of the game that act without a script.
#pragma once

#include <cstdint>

// Each checks its arguments and queues one message for the server, which
// decides; where the server runs in this client and the whole server is
// concerned (pause, speed, map, stopping a demo) the local server acts at
// once. Nothing is sent while not connected. Main thread only.
// gotomap and gotomapcoop are in engine/gameseam.h.

// A remote server gets a map vote (not from a spectator without privilege);
// the local server changes map and mode, attaching the local client when
// it is not connected yet.
void gotomapmode(const char *name, int32_t mode);
// The player named (the local player for an empty text) joins or leaves the
// spectators.
void setspectator(int32_t on, const char *who);
void pausegame(bool on);
// Clamped by the caller to 10..1000.
void setgamespeed(int32_t speed);
void recorddemo(int32_t on);
void cleardemos(int32_t n);
// Also marks the one demo file the parser then accepts.
void getdemo(int32_t n);
// An empty text prints the present one; the name is cleaned (no white
// space, at most 15 characters, "unnamed" when nothing is left).
void setplayername(const char *text);
// Before the server numbered the player the team is set here; afterwards the
// server's answer sets it.
void setplayerteam(const char *text);
void sendplayermodel(int32_t model);
