// The local player: its record, its name, whether it is spectating and its jump and attack keys; the bodies physics keeps apart and their collisions.
#include "game/player.h"

#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/script/ident.h"

static gameplayer playerone = {0, "unnamed", false};
gameplayer *player = &playerone;

dynarray<dynent *> otherbodies;
dynarray<gameplayer *> knownplayers;

gameplayer *playerbynum(int n)
{
    for(gameplayer *p : knownplayers)
        if(p->clientnum == n)
            return p;
    return nullptr;
}

int numdynents()
{
    return 1 + otherbodies.count;
}

dynent *iterdynents(int i)
{
    if(i == 0)
        return localplayer;
    return i > 0 && i <= otherbodies.count ? otherbodies[i - 1] : nullptr;
}

// No respawn exists yet: a dead player stays dead and may not jump.
bool jumporrespawn()
{
    return localplayer->lifestate != lifedead;
}

void attackorrespawn(bool pressed)
{
    player->attacking = pressed;
}

// No monsters or movables exist yet to react to being pushed. Weak, so that
// tests can watch the physics call it.
__attribute__((weak)) void bodiescollided(dynent *, dynent *, const vec3 &)
{
}

// No taunts exist yet, so no player is ever held still by one.
bool maymove(const dynent *)
{
    return true;
}

// No sounds are played yet. Weak, so that tests can watch the physics call it.
__attribute__((weak)) void motionsound(dynent *, bool, int, int, int)
{
}

// No server asks for deaths yet: every body dies where it is. Weak, so that
// tests can watch the physics call it.
__attribute__((weak)) void killself(dynent *d)
{
    d->lifestate = lifedead;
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
