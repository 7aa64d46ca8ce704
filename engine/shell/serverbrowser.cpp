// The server browser, as far as the connection code needs it: a plain name look-up and an empty server list.
#include "engine/shell/serverbrowser.h"

#include <enet/enet.h>

bool resolveandwait(const char *name, uint32_t &host)
{
    // a blocking look-up for now; resolver threads come with the browser
    if(!name || !*name)
        return false;
    ENetAddress address = {ENET_HOST_ANY, 0};
    if(enet_address_set_host(&address, name) < 0)
        return false;
    host = address.host;
    return true;
}

void addserverentry(const char *, int, const char *, bool)
{
    // no server list yet
}
