// The rooms' questions to the client's connection, handed to the shell.
#include "engine/core/multiplayer.h"

bool (*inmultiplayerhook)(bool message) = nullptr;
bool (*clientconnectedhook)(bool attempt, bool local) = nullptr;
void (*pingclienthosthook)() = nullptr;

bool inmultiplayer(bool message)
{
    return inmultiplayerhook && inmultiplayerhook(message);
}

bool clientconnected(bool attempt, bool local)
{
    return clientconnectedhook && clientconnectedhook(attempt, local);
}

void pingclienthost()
{
    if(pingclienthosthook)
        pingclienthosthook();
}
