// What the client's server browser asks of the game server's side of the network: the protocol check of info replies and the master connection.
#pragma once

// True when the attribute list is not empty and its first value is the
// protocol version 259.
bool protocolmatches(const char *name, const char *description, const char *map, int ping, const int *attributes, int numattributes);
// A connected non-blocking TCP socket to the master server (`mastername`,
// `masterport`), or -1 when there is no name, the look-up or the connect
// fails. The caller closes it.
int openmastersocket();
