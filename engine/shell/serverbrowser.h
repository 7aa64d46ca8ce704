// The server browser's services for the connection code: name look-up and the list of known servers.
#pragma once

#include <cstdint>

// Looks a server name up (the system resolver, else a dotted IPv4 address).
// True with the IPv4 host in network byte order; false, host untouched,
// when no address was found. Blocks the main thread while it looks.
bool resolveandwait(const char *name, uint32_t &host);
// Adds a server to the browser's list (port <= 0 is the default game port);
// keep marks it to be written to the saved list. password may be null.
void addserverentry(const char *name, int port, const char *password, bool keep);
