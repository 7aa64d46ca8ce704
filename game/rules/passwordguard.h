// Wrong passwords per network address: a wait that grows with each one, then a temporary ban, for the server and the admin password alike.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// One entry per IPv4 address (as ENet keeps it) that gave a wrong password
// lately. After its k-th wrong password in a row an address waits
// PASSWORDWAIT << (k - 1) ms before a password of it is looked at again; the
// PASSWORDBANFAILURES-th wrong one bans it from joining for PASSWORDBANTIME.
// A right password forgets the address; an entry without a wrong password for
// PASSWORDFORGETTIME (and no ban running) is forgotten too. Reconnecting does
// not help: the entry belongs to the address, not to the connection. The
// table is bounded; msg_clearbans leaves it alone, so a master cannot lift
// the ban of the address it guesses from. Times are realmillis. Main thread
// only.

enum
{
    PASSWORDWAIT = 1000,
    PASSWORDBANFAILURES = 5,
    PASSWORDBANTIME = 15 * 60 * 1000,
    PASSWORDFORGETTIME = 10 * 60 * 1000,
    MAXPASSWORDGUARDS = 4096
};

struct passwordguard
{
    uint32_t address;
    int32_t failures;    // wrong passwords in a row
    int32_t lastfailure; // realmillis of the last one
    int32_t heardfrom;   // realmillis from which a password is looked at again
    bool banned;         // until heardfrom
};
extern dynarray<passwordguard> passwordguards;

// Whether a password from the address is looked at now (always for the local
// player's address 0). False while it waits or is banned.
bool passwordheard(uint32_t address);
// Milliseconds until a password from the address is looked at again, 0 now.
int32_t passwordwait(uint32_t address);
// Whether the address is banned for wrong passwords.
bool passwordbanned(uint32_t address);
// Client n gave a wrong password (which: "server" or "admin"); counts it for
// its address and logs it. True when the address is banned by it.
bool notewrongpassword(int n, const char *which);
// Client n gave a right password: its address starts afresh.
void noterightpassword(int n);
// Forgets every entry (a fresh server).
void clearpasswordguards();
