// The local player: its record, its name and whether it is spectating; the bodies physics keeps apart.
#include "game/player.h"

#include "engine/gameseam.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"

static gameplayer localplayer = {0, "unnamed"};
gameplayer *player = &localplayer;

dynarray<dynent *> otherbodies;

int numdynents()
{
    return 1 + otherbodies.count;
}

dynent *iterdynents(int i)
{
    if(i == 0)
        return view.player;
    return i > 0 && i <= otherbodies.count ? otherbodies[i - 1] : nullptr;
}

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
