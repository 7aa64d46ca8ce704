// Client slots of the in-process server.
#include "engine/hosting/clientslots.h"

// The server takes no clients yet: no slot is ever in use.

bool anyremoteclient()
{
    return false;
}

bool anylocalclient()
{
    return false;
}

void addlocalclient()
{
}

void removelocalclient(bool)
{
}
