// Registration of the game server's access settings.
#include "game/rules/serversettings.h"

#include "engine/script/ident.h"

STRINGVAR(serverdesc, "");
STRINGVAR(serverpass, "");
STRINGVAR(serverauth, "");
STRINGVAR(servermotd, "");
STRINGVAR(adminpass, "");
INTVAR(publicserver, 0, 0, 2);
