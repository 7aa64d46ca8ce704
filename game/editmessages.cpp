// The game's side of relaying local edits to the other editors.
#include "game/editmessages.h"

#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "game/gamemode.h"

dynarray<editmessage> outgoingedits;

void clearoutgoingedits()
{
    outgoingedits.count = 0;
}

void sendeditop(const selection &, int kind, int, int, int)
{
    if(!modeallowsedit(gamemode))
        return;
    // only the remip is relayed so far; it needs nothing of the selection
    if(kind != EDIT_REMIP)
        return;
    editmessage m;
    m.kind = kind;
    dynarrayadd(outgoingedits, m);
}
