// The other players the server tells of: made on their first message, found by client number, freed when they leave.
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/edit/editops.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/script/console.h"
#include "engine/shell/shell.h"
#include "game/player.h"
#include "game/playertable.h"

enum
{
    MAXPLAYERNUMBER = 255
};

int playercount()
{
    return 1 + knownplayers.count;
}

gameplayer *playerat(int i)
{
    if(i == 0)
        return player;
    return i > 0 && i <= knownplayers.count ? knownplayers[i - 1] : nullptr;
}

gameplayer *ensureplayer(int cn)
{
    if(cn == player->clientnum && cn >= 0)
        return player;
    if(cn < 0 || cn > MAXPLAYERNUMBER)
    {
        illegalmessage("clientnum", false);
        return nullptr;
    }
    if(gameplayer *known = playerbynum(cn))
        return known;
    gameplayer *who = new gameplayer();
    who->name[0] = '\0';
    who->clientnum = cn;
    who->lifesequence = 0;
    who->body = new dynent();
    dynarrayadd(knownplayers, who);
    dynarrayadd(otherbodies, who->body);
    return who;
}

static void freeplayer(gameplayer *who)
{
    for(int i = 0; i < otherbodies.count; i++)
        if(otherbodies[i] == who->body)
        {
            dynarrayremove(otherbodies, i);
            break;
        }
    freeeditcopy(who->editcopy);
    delete who->body;
    delete who;
}

void removeplayer(int cn, bool notify)
{
    for(int i = 0; i < knownplayers.count; i++)
    {
        gameplayer *who = knownplayers[i];
        if(who->clientnum != cn)
            continue;
        if(notify && who->name[0])
            consoleprint("\f4leave:\f7 %s", playerlabel(who));
        dynarrayremove(knownplayers, i);
        freeplayer(who);
        return;
    }
}

void removeallplayers(bool notify)
{
    while(knownplayers.count)
        removeplayer(knownplayers.last()->clientnum, notify);
}

static dynent *bodyof(const gameplayer *who)
{
    if(who->body)
        return who->body;
    return who == player ? localplayer : nullptr;
}

int playerstate(const gameplayer *who)
{
    const dynent *d = bodyof(who);
    return d ? d->lifestate : who->state;
}

void setplayerstate(gameplayer *who, int state)
{
    who->state = state;
    if(dynent *d = bodyof(who))
        d->lifestate = uint8_t(state);
}

void resetplayerlife(gameplayer *who)
{
    if(dynent *d = bodyof(who))
    {
        for(int i = 0; i < 3; i++)
            d->velocity[i] = d->fallvelocity[i] = 0;
        d->forwardmove = d->sidemove = 0;
        d->airtime = 0;
        d->jumprequest = false;
    }
    who->health = who->healthlimit;
    who->armour = 0;
    who->armourkind = 0;
    who->quadtimeleft = 0;
    who->activeweapon = 6;
    who->weapondelay = 0;
    for(int i = 0; i < 12; i++)
        who->ammo[i] = 0;
    who->ammo[0] = 1;
    who->lastshottime = 0;
    who->lastshotweapon = 6;
    who->attacking = false;
    who->spawnrequest = who->suiciderequest = -1;
}

const char *playerlabel(const gameplayer *who)
{
    static fixedtext ring[3];
    static int next = 0;
    char *out = ring[next];
    next = (next + 1) % 3;
    bool shared = !who->name[0];
    for(int i = 0; i < playercount() && !shared; i++)
    {
        const gameplayer *other = playerat(i);
        shared = other != who && !strcmp(other->name, who->name);
    }
    if(!shared)
        copytext(out, who->name);
    else
        formattext(out, who->botkind ? "%s[%d]" : "%s(%d)", who->name, who->clientnum);
    return out;
}
