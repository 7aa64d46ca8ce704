// The other players the server tells of: found in the players list, freed when they leave; their life state and labels.
#include <cstring>

#include "base/fixedtext.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/model/ragdoll.h"
#include "engine/particles/particles.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/shell/sound.h"
#include "game/bots/botrecords.h"
#include "game/damage.h"
#include "game/gamemode.h"
#include "game/playertable.h"
#include "game/modeview.h"
#include "game/projectiles.h"

int playercount()
{
    return players.count;
}

gameplayer *playerat(int i)
{
    return i >= 0 && i < players.count ? players[i] : nullptr;
}

void removeplayer(int cn, bool notify)
{
    if(cn < 0 || cn >= clientslots.count || !clientslots[cn])
        return;
    gameplayer *who = clientslots[cn];
    if(notify && who->name[0])
        consoleprint("\f4leave:\f7 %s", playerlabel(who));
    removeignore(cn);
    if(who->attackloopchannel >= 0)
        haltsound(who->attackloopsound, who->attackloopchannel, 0);
    if(who->idleloopchannel >= 0)
        haltsound(who->idleloopsound, who->idleloopchannel, 0);
    who->attackloopchannel = who->idleloopchannel = -1;
    // nothing may keep pointing at the player once it is freed, also when
    // the whole table goes at the end of a connection or a demo
    dropplayershots(who);
    forgetparticleowner(who);
    dropownedlights(who);
    if(currentmodeview)
        currentmodeview->playerremoved(who);
    clientslots[cn] = nullptr;
    for(int i = 0; i < players.count; i++)
        if(players[i] == who)
        {
            dynarrayremove(players, i);
            break;
        }
    releaseeditcopy(who->editcopy);
    freebotinfo(who);
    freeragdoll(who);
    // the server's news is read in the middle of a frame: body hash cells
    // filled earlier in it may list the player, and the local player's move
    // after it looks there
    clearbodyhash();
    delete who;
}

void removeallplayers(bool notify)
{
    for(int cn = 0; cn < clientslots.count; cn++)
        removeplayer(cn, notify);
}

int playerstate(const gameplayer *who)
{
    return who->lifestate;
}

void setplayerstate(gameplayer *who, int state)
{
    who->lifestate = uint8_t(state);
}

void resetplayerlife(gameplayer *who)
{
    // a new life: a ragdoll kept as a corpse has left already
    freeragdoll(who);
    for(int i = 0; i < 3; i++)
        who->velocity[i] = who->fallvelocity[i] = 0;
    who->forwardmove = who->sidemove = 0;
    who->airtime = 0;
    who->jumprequest = false;
    who->health = who->healthlimit;
    who->armour = 0;
    who->armourkind = 0;
    who->quadtimeleft = 0;
    who->activeweapon = 6;
    who->weapondelay = 0;
    for(int i = 0; i < PLAYERAMMOSLOTS; i++)
        who->ammo[i] = 0;
    who->ammo[0] = 1;
    who->lastshottime = 0;
    who->lastshotweapon = 6;
    who->attacking = false;
    who->spawnrequest = who->suiciderequest = -1;
}

const char *playerlabel(const gameplayer *who)
{
    return playerlabelwith(who, nullptr, "", "", nullptr);
}
