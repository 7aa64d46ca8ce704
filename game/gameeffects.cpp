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

int32_t lasthittime = 0;

// ---- the game's course ------------------------------------------------------------

void explodeprojectile(int, gameplayer *, bool, int)
{
}

void keepcorpse(gameplayer *)
{
}

void markplayerdead(gameplayer *who, bool)
{
    setplayerstate(who, lifedead);
    who->lastdamagetime = gamemillis;
}

void showscoreboard(bool)
{
}

// ---- team scores ------------------------------------------------------------------

struct teamscorerecord
{
    fixedtext team;
    int32_t score;
};
static dynarray<teamscorerecord> teamscores;

void setteamscore(const char *team, int score)
{
    for(teamscorerecord &t : teamscores)
        if(!strcmp(t.team, team))
        {
            t.score = score;
            return;
        }
    // teams are the two of the team modes and whatever a server names; a
    // hostile one naming thousands is cut off here
    if(teamscores.count >= 16)
        return;
    teamscorerecord *t = dynarrayaddzero(teamscores);
    copytext(t->team, team);
    t->score = score;
}

int teamscore(const char *team)
{
    for(const teamscorerecord &t : teamscores)
        if(!strcmp(t.team, team))
            return t.score;
    return 0;
}
