// The map editor's global state: edit mode, refusals, selection, dragging and recently used textures.
#include "engine/edit/edit.h"

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/world/entedit.h"

INTVARP(nompedit, 0, 1, 1);
// The entity selection is the world model's; the editor offers the command.
SCRIPTCOMMAND(entcancel, "");

bool editmode = false;
selection sel = {};
dynarray<uint16_t> recenttextures;

bool editrefused(bool, bool message)
{
    if(editmode)
        return false;
    if(message)
        consoleprinttype(CON_ERROR, "operation only allowed in edit mode");
    return true;
}

void cancelsel()
{
    // no cell selection is kept yet
    entcancel();
}

void dragplanehit(const float *origin, const float *dir, int axis, float plane, float *grab, float *hit, bool first)
{
    if(dir[axis] == 0)
        return;
    const float *eye = localplayer->origin;
    const float t = (plane - eye[axis]) / dir[axis];
    float point[3];
    for(int k = 0; k < 3; k++)
        point[k] = eye[k] + dir[k] * t;
    if(first)
        for(int k = 0; k < 3; k++)
            grab[k] = point[k] - origin[k];
    for(int k = 0; k < 3; k++)
        hit[k] = point[k] - grab[k];
}
