// The client's connection to a game server, as the rest of the client asks about it.
#include "engine/script/console.h"
#include "engine/shell/shell.h"

bool remoteconnected = false;

bool inmultiplayer(bool print)
{
    // the local server does not take remote clients yet, so only a remote
    // connection makes a multiplayer game
    if(!remoteconnected)
        return false;
    if(print)
        consoleprinttype(CON_ERROR, "operation not available in multiplayer");
    return true;
}

bool clientconnected(bool, bool)
{
    // neither pending attempts nor a local client exist yet: only a remote
    // connection counts
    return remoteconnected;
}

// No client host exists yet: there is nothing to cancel, drop or service.
void cancelconnect()
{
}

void dropconnection(bool, bool)
{
}

void serviceclient()
{
}

void pingclienthost()
{
}
