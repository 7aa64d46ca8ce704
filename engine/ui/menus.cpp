// Script-defined menus, the main-menu state and the menus' key input.
#include "engine/ui/menus.h"

#include "engine/script/ident.h"
#include "engine/shell/shell.h"

// the program starts in the main menu
INTVAR(mainmenu, 0, 1, 1);

void leavemainmenu()
{
    // the main menu stays up over an empty map until a game is joined;
    // no menus are open yet, only the state to clear
    if(mainmenu && clientconnected(false, true))
        mainmenu = 0;
}

void menuupdate()
{
    // no GUI pass queues actions before the menus are built
}

void addtopmenu()
{
    // no script menus are built yet: nothing to show
}

void popmenus(int)
{
    // no menu stack yet: nothing to close
}
