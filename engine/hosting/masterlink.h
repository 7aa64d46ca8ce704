// The game server's link to the master server: one TCP connection carrying text lines both ways.
#pragma once

#include <cstdint>

#include "base/fixedtext.h"

// The link opens when a line is to be sent, is written and read without
// blocking from the server frame, and is closed and forgotten on any error or
// when `mastername` or `masterport` changes; the next line opens it again. A
// link that cannot be opened is not tried again for MASTERRETRYDELAY ms, nor
// is one after MASTERQUICKDROPS links in a row that the master ended within
// that time of their opening; the connect of openmastersocket is limited
// (MASTERCONNECTLIMIT ms in the server program), so a dead master never
// stalls the frame for long. Lines the hosting layer does not handle
// ("succreg", "failreg") go to the game rules' readmasterline. Main thread
// only.

enum
{
    MASTERCONNECTLIMIT = 1000,
    MASTERRETRYDELAY = 30 * 1000,
    MASTERQUICKDROPS = 2,
    // a received line that runs longer without a newline closes the link
    MAXMASTERLINE = 16 * 1024
};

// ---- sending -------------------------------------------------------------------------

// Queues text (a whole line with its newline) for the master, opening the
// link when it is closed; false, with nothing queued, when it cannot be opened.
bool masterline(const char *text);
// Formats at most 259 characters and does as masterline; a longer text is
// not sent and gives false.
bool masterlinef(const char *format, ...) PRINTF_FORMAT(1, 2);
// Sends what is queued once, without blocking; a send error closes the link.
void flushmasteroutput();

// ---- receiving -----------------------------------------------------------------------

// Reads what the master sent and handles its complete lines; the master
// closing the connection or an error closes the link. Call when readable.
void readmasterinput();

// ---- the connection ------------------------------------------------------------------

// Closes the socket, empties both buffers, forgets the master's address and
// sets the registration time to 0, so the next frame registers again.
void closemaster();
// The master socket, -1 while the link is closed.
int mastersockethandle();
// What is queued and not yet sent; empty when nothing is.
const char *queuedmasteroutput();
// realmillis of the last registration, 0 to register at the next frame.
extern int32_t lastregistertime;
