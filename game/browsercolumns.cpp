// The game's columns of the server browser.
#include "engine/gameseam.h"

#include "base/fixedtext.h"
#include "engine/ui/guibuilder.h"

// Until the game's own columns exist, the browser is one column of names,
// each a button.
bool browserheader(guibuilder *g, int column)
{
    if(column > 0)
        return false;
    g->pushlist();
    g->text("server", 0xFFFF80, nullptr);
    return true;
}

void browsercolumnend(guibuilder *g, int)
{
    g->poplist();
}

bool browsercell(guibuilder *g, int, const char *name, int port, const char *text, const char *, int, const int *, int, int)
{
    fixedtext label;
    formattext(label, "%s:%d %s", name, port, text);
    return (g->button(label, 0xFFFFFF, nullptr) & hitrelease) != 0;
}
