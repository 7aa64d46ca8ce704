// Script-defined menus and the main-menu state.
#include "engine/ui/menus.h"

#include "engine/script/ident.h"

INTVARR(mainmenu, 1);

void leavemainmenu()
{
    // no menus are open yet, only the state to clear
    mainmenu = 0;
}
