// Script-defined menus, the main-menu state and the menus' key input.
#include "engine/ui/menus.h"

#include "engine/script/ident.h"

// the program starts in the main menu
INTVAR(mainmenu, 0, 1, 1);

bool guikeypress(int32_t, bool, int32_t)
{
    // no GUI can be open before the menus are built, so every key stays free
    return false;
}

void leavemainmenu()
{
    // no menus are open yet, only the state to clear
    mainmenu = 0;
}
