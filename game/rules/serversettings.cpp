// Registration of the game server's access settings.
#include "game/rules/serversettings.h"

#include "engine/script/ident.h"

STRINGVAR(serverdesc, "");
STRINGVAR(serverpass, "");
STRINGVAR(serverauth, "");
STRINGVAR(servermotd, "");
STRINGVAR(adminpass, "");
// publicserver is registered with the privilege rules, whose mask it sets
INTVAR(restrictdemos, 0, 1, 1);
INTVAR(restrictpausegame, 0, 1, 1);
INTVAR(restrictgamespeed, 0, 1, 1);
INTVAR(ctftkpenalty, 0, 1, 1);
// anyone may ask for the extended info: addresses only when the owner says so
INTVAR(infoaddresses, 0, 0, 1);
