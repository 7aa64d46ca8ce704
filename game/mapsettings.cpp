// The game's side of map settings: whether the local player may change them, and sharing the changes.
#include "game/mapsettings.h"

#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/script/console.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"
#include "engine/shell/shell.h"
#include "game/gamemode.h"

dynarray<mapvarmessage> outgoingmapvars;

void clearoutgoingmapvars()
{
    for(mapvarmessage &m : outgoingmapvars)
        if(m.kind == ID_STRINGVAR)
            memfree(m.value.s);
    outgoingmapvars.count = 0;
}

bool editallowed()
{
    if(editmode)
        return true;
    if(inmultiplayer(false) && !modeallowsedit(gamemode))
    {
        consoleprinttype(CON_ERROR, "editing in multiplayer requires coop edit mode (1)");
        return false;
    }
    if(!findident("allowedittoggle"))
        return true;
    // the scripts may veto editing outside edit mode
    uint32_t *code = compilescript("allowedittoggle");
    int32_t allowed = runbytecodeint(code + 1);
    dropbytecode(code);
    return allowed != 0;
}

void sendmapvar(identifier *id)
{
    if(!modeallowsedit(gamemode))
        return;
    mapvarmessage m;
    m.kind = id->kind;
    m.name = id->name;
    switch(id->kind)
    {
    case ID_INTVAR:
        m.value.i = *id->intstore;
        consoleprint("set map var %s to %d", id->name, m.value.i);
        break;
    case ID_FLOATVAR:
        m.value.f = *id->floatstore;
        consoleprint("set map var %s to %s", id->name, floattext(m.value.f));
        break;
    case ID_STRINGVAR:
        m.value.s = dupstring(*id->stringstore);
        consoleprint("set map var %s to %s", id->name, m.value.s);
        break;
    default:
        return;
    }
    dynarrayadd(outgoingmapvars, m);
}
