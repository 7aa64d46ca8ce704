// The client's mode views: the default spawn choice, choosing the current view and the helpers the views share.
#include "game/modeview.h"

#include <cstdio>
#include <cstring>

#include "engine/core/clock.h"
#include "engine/shell/sound.h"
#include "engine/world/entqueries.h"
#include "game/captureview.h"
#include "game/collectview.h"
#include "game/damage.h"
#include "game/flagview.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/rules/gametables.h"

// registered with the client settings
extern int32_t teamcolortext;

// Null until startmodeview first runs, then rewritten at every call of it.
modeview *currentmodeview = nullptr;

// The -1 names no preferred spawn point, so a view that keeps this default ignores respawnpoint,
// which spawnbody honours only when there is no view.
void modeview::choosespawn(gameplayer *p)
{
    pickplayerspawn(p, -1, 0);
}

modeview *modeviewformode(int32_t mode)
{
    // The order of the tests decides for a mode with several of these bits: capture together with
    // flags gives the capture view.
    const int32_t bits = modeflags(mode);
    if(bits & M_CAPTURE)
        return &capturemodeview;
    if(bits & M_CTF)
        return &flagmodeview;
    if(bits & M_COLLECT)
        return &collectmodeview;
    return nullptr;
}

void startmodeview()
{
    // Assigned before the null test, so a game without a view also drops the view of the previous
    // game.
    currentmodeview = modeviewformode(gamemode);
    if(!currentmodeview)
        return;
    currentmodeview->loadassets();
    currentmodeview->setupfrommap();
}

int teamindex(const char *team)
{
    if(!strcmp(team, "good"))
        return 1;
    if(!strcmp(team, "evil"))
        return 2;
    return 0;
}

int fivesecondrule(const gameplayer *p)
{
    // Integer division drops the part second: 2300 ms after the death this is 5 - 2 = 3, and the
    // full 5 holds for the first 999 ms.
    const int32_t left = 5 - (gamemillis - p->lastdamagetime) / 1000;
    return left < 0 ? 0 : left;
}

int32_t currentmodebits()
{
    return modeflags(gamemode);
}

// A few rotating buffers, so that one console line can hold several phrases.
static char *phrasebuffer()
{
    static char buffers[4][300];
    static int next = 0;
    // The index runs 0 to 3 and wraps, so a fifth call overwrites the text the first one returned;
    // callers must copy what they want to keep.
    next = (next + 1) % 4;
    return buffers[next];
}

const char *viewteamphrase(const char *own, const char *team, const char *other)
{
    const bool mine = !strcmp(team, player->team);
    const char *text = mine ? own : (other ? other : team);
    char *out = phrasebuffer();
    if((currentmodebits() & M_TEAM) && teamcolortext)
        snprintf(out, 300, "\fs%s%s\fr", mine ? "\f1" : "\f3", text);
    else
        snprintf(out, 300, "%s", text);
    return out;
}

const char *viewplayername(const gameplayer *p)
{
    const bool colour = (currentmodebits() & M_TEAM) && teamcolortext;
    // An empty prefix and suffix leave the label uncoloured outside team modes or with
    // teamcolortext off.
    const char *prefix = colour ? (!strcmp(p->team, player->team) ? "\fs\f1" : "\fs\f3") : "";
    return playerlabelwith(p, nullptr, prefix, colour ? "\fr" : "", "you");
}

void writecoordinates(packetbuffer &p, const float *o)
{
    // Sixteenths of a unit survive: 10.53 becomes 168, which stands for 10.5. The cast cuts
    // towards zero, so -0.05 becomes 0.
    for(int k = 0; k < 3; k++)
        encint(p, int32_t(o[k] * 16));
}

void playmodesound(int n, const float *position)
{
    emitsound(n, position, nullptr, 0, 0, 0, -1, 0, -1);
}
