// The game server's access settings: description, password, authentication domain and message of the day.
#pragma once

#include <cstdint>

// Script variables, not persistent: "server-init.cfg" or the command line
// sets them at every start.
extern char *serverdesc;
extern char *serverpass;
extern char *serverauth;
extern char *servermotd;
extern char *adminpass;
extern int32_t publicserver; // 0..2, sets the master modes a master may choose
// 1: admin only, 0: master too
extern int32_t restrictdemos;
extern int32_t restrictpausegame;
extern int32_t restrictgamespeed;
// a team mate who kills a flag carrier cannot take the dropped flag
extern int32_t ctftkpenalty;
// 1: the extended info's player statistics carry the first three bytes of
// each player's address; 0 (the default): zeros in their place
extern int32_t infoaddresses;
