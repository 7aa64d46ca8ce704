// The least of what one hit does on this client: movables take it, local games apply it, server games record it for the server.
#include "game/hits.h"

#include "engine/physics/physics.h"
#include "engine/shell/shell.h"
#include "game/gameeffects.h"
#include "game/gamemode.h"
#include "game/movables.h"
#include "game/player.h"
#include "game/rules/gametables.h"

dynarray<hitrecord> pendinghits;

// The weapons' own statistics, sounds and pushes replace this one. Weak, so
// that tests can watch what explosions hand out.
__attribute__((weak)) void registerhit(int damage, dynent *target, gameplayer *actor, const vec3 &direction, int gun, float distance,
                                       int rays)
{
    if(target->bodytype == bodymovable)
    {
        damagemovable(damage, static_cast<movable *>(target), actor, direction, gun);
        return;
    }
    if(target->bodytype != bodyplayer)
        return;
    gameplayer *d = static_cast<gameplayer *>(target);
    d->lastdamagetime = gamemillis;
    if(!modevalid(gamemode) || (modeflags(gamemode) & M_LOCAL))
    {
        bodydamaged(damage, d, actor, true);
        return;
    }
    hitrecord h = {d->clientnum, d->lifenumber, int32_t(distance * 16), rays, {0, 0, 0}};
    if(target != actor)
    {
        h.dir[0] = int32_t(direction.x * 100);
        h.dir[1] = int32_t(direction.y * 100);
        h.dir[2] = int32_t(direction.z * 100);
    }
    dynarrayadd(pendinghits, h);
}
