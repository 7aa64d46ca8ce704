// The client slots of the in-process server as the client side uses them: the local client and remote ones.
#pragma once

// Whether a remote client is connected to the local server.
bool anyremoteclient();
// Whether the local client is attached to the local server.
bool anylocalclient();
// Attaches the local player as the local server's client slot "local".
void addlocalclient();
// Detaches every local client slot; when one was detached, the game's
// disconnection runs (cleanup also clears its map state) and the main menu
// comes up.
void removelocalclient(bool cleanup);
