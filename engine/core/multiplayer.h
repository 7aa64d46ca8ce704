// What every room asks of the client's connection: whether this is a multiplayer game, whether a server is connected, and a ping during long work.
#pragma once

// The client's connection (shell/connection.cpp) sets the hooks; unset, no
// connection exists. Main thread only.

// True in a multiplayer game: connected to a remote server, or remote clients
// attached to the local server. With message set it then also prints
// "operation not available in multiplayer" as an error line.
bool inmultiplayer(bool message);
extern bool (*inmultiplayerhook)(bool message);
// True when connected to a server; with attempt also while a connection
// attempt is under way, with local also when the local client is attached
// to the local server.
bool clientconnected(bool attempt, bool local);
extern bool (*clientconnectedhook)(bool attempt, bool local);
// Lets ENet exchange packets once without taking events, during long work.
void pingclienthost();
extern void (*pingclienthosthook)();
