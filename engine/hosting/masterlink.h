// The game server's link to the master server: lines queued for it.
#pragma once

#include <cstdint>

// This is the least of the link: lines are queued in one text buffer and
// kept until a connection takes them; nothing connects yet. Main thread only.

// Appends a line (its newline included) to what goes to the master server.
void queuemasterline(const char *line);
// What is queued and not yet sent; empty when nothing is.
const char *queuedmasteroutput();
// Sends what is queued over an open connection; without one it stays queued.
void sendmasteroutput();
// Forgets the queue and the registration time (the master's name or port changed).
void resetmasterlink();
// realmillis of the last registration, 0 to register at the next frame.
extern int32_t lastregistertime;
