// The local player: its record, its name and whether it is spectating.
#include "game/player.h"

#include "engine/gameseam.h"
#include "engine/script/ident.h"

static gameplayer localplayer = {0, "unnamed"};
gameplayer *player = &localplayer;

bool localplayerspectating()
{
    return player->state == CS_SPECTATOR;
}

// The saved configuration gives the name back through this command.
static void name(const char *text)
{
    copytext(player->name, text);
}
SCRIPTCOMMAND(name, "s");
