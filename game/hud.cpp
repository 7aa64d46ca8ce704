// The game's HUD as the engine sees it: the game's own HUD, the share of the screen above it, the crosshair choice and the console's clip.
#include <cstring>

#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/shell/shell.h"
#include "game/gamemode.h"
#include "game/gameeffects.h"
#include "game/player.h"
#include "game/rules/gametables.h"
#include "game/spectate.h"
#include "game/weapons.h"
#include "game/modeview.h"

// registered with the client settings
extern int32_t teamcrosshair, hitcrosshair;

int modeclipconsole(int w, int h)
{
    return currentmodeview ? currentmodeview->consolecut(w, h) : 0;
}

void drawgamehud(int w, int h)
{
    // the status icons and the spectator banner are not drawn yet
    gameplayer *d = viewedplayer();
    if(currentmodeview && d && d->lifestate != lifeediting)
        currentmodeview->drawhud(d, w, h);
}

float hudtopfraction(int, int)
{
    const gameplayer *d = viewedplayer();
    if(d && (d->lifestate == lifeediting || d->lifestate == lifespectator))
        return 1;
    return 1650.0f / 1800.0f;
}

int crosshairchoice(float *colour)
{
    const gameplayer *d = viewedplayer();
    if(!d || d->lifestate == lifedead || d->lifestate == lifespectator)
        return -1;
    if(d->lifestate != lifealive)
        return 0;
    int slot = 0;
    bool teammate = false;
    if(lasthittime && gamemillis - lasthittime < hitcrosshair)
        slot = 2;
    else if(teamcrosshair && (modeflags(gamemode) & M_TEAM))
    {
        float t = 0;
        const vec3 from = makevec3(d->origin[0], d->origin[1], d->origin[2]);
        const vec3 to = makevec3(worldpos[0], worldpos[1], worldpos[2]);
        const dynent *o = rayclosestbody(from, to, d, t);
        if(o && o->bodytype == bodyplayer && o->lifestate == lifealive &&
           !strcmp(static_cast<const gameplayer *>(o)->team, d->team))
        {
            slot = 1;
            teammate = true;
            colour[0] = 0;
            colour[1] = 0;
            colour[2] = 1;
        }
    }
    if(!teammate && !editmodeon && !(modeflags(gamemode) & M_INSTA))
    {
        if(d->health <= 25)
        {
            colour[0] = 1;
            colour[1] = 0;
            colour[2] = 0;
        }
        else if(d->health <= 50)
        {
            colour[0] = 1;
            colour[1] = 0.5f;
            colour[2] = 0;
        }
    }
    if(d->weapondelay)
        for(int k = 0; k < 3; k++)
            colour[k] /= 2;
    return slot;
}
