// The server browser's listing through the GUI builder: pages of rows, one list per column, and the choice of a server.
#include "engine/shell/serverbrowser.h"

#include <climits>

#include "engine/script/exec.h"
#include "engine/gameseam.h"
#include "engine/shell/shell.h"
#include "engine/ui/guibuilder.h"
#include "engine/ui/menus.h"

const char *serverlistgui(guibuilder *g, const uint32_t *header, int minrows, int maxrows)
{
    refreshservers();
    if(servers.empty())
    {
        if(header)
            runbytecodeint(header);
        return nullptr;
    }
    if(maxrows < 1)
        maxrows = INT_MAX;
    serverentry *candidate = nullptr;
    for(int start = 0;;)
    {
        if(header)
            runbytecodeint(header);
        int end = servers.count;
        g->pushlist();
        for(int c = 0; c < 10 && browserheader(g, c); c++)
        {
            for(int i = start; i < end; i++)
            {
                // column 0 decides where the page ends; the others follow it
                const int row = i - start + 1;
                if(!c && row >= minrows && (row >= maxrows || g->shouldtab()))
                {
                    end = i;
                    break;
                }
                serverentry &s = *servers[i];
                const char *status = serverstatustext(s);
                if(browsercell(g, c, s.name, s.port, status ? status : s.description, s.map, status ? -1 : s.ping,
                               s.attributes.buf, s.attributes.count, s.players))
                    candidate = &s;
            }
            browsercolumnend(g, c);
        }
        g->poplist();
        // A page that can hold no server would repeat itself for ever: the
        // listing ends there.
        if(end >= servers.count || end <= start)
            break;
        g->tab(nullptr, 0);
        start = end;
    }
    if(!selectedserver && candidate)
    {
        selectedserver = candidate;
        return "connectselected";
    }
    return nullptr;
}

static const bool listshown = (serverlistguihook = serverlistgui, true);
