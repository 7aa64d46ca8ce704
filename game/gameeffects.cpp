// The least of the game effects the server's messages cause: deaths, damage, shots, items, team scores and the game's end.
#include "game/gameeffects.h"

#include <climits>
#include <cstring>

#include "base/fixedtext.h"
#include "engine/gameseam.h"
#include "engine/hosting/rulesseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/world/entities.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/scoreboard.h"

int32_t lasthittime = 0;

// ---- the game's course ------------------------------------------------------------

void markplayerdead(gameplayer *who, bool)
{
    setplayerstate(who, lifedead);
    who->lastdamagetime = gamemillis;
}

void showscoreboard(bool shown)
{
    showscores(shown);
}

void setteamscore(const char *team, int score)
{
    storeteamfrags(team, score);
}
