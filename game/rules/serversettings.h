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
extern int32_t publicserver;
