// The map editor's global state: edit mode, refusals, selection, undo and recently used textures.
#include "engine/edit/edit.h"

#include "engine/script/console.h"
#include "engine/script/ident.h"

INTVARP(nompedit, 0, 1, 1);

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
    // no cell or entity selection is kept yet
}

void trimundos(int)
{
    // no undo or redo records are kept yet
}
