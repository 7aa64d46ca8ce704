// Privileges and master modes: the password hash, the join test, and claiming, giving and releasing a privilege.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// A participant's privilege is its record's `privilege` (PRIV_*). The master
// mode (servermastermode) and the allowed addresses of the private mode last
// across maps; both return to open and empty when the last privileged or
// local participant is gone. mastermodemask follows `publicserver`: bits 0..3
// are the master modes a master or auth player may choose, the auto-approve
// bit lets a plain claim pass without a key. Main thread only.

struct clientrecord;
struct packetbuffer;

enum
{
    MM_AUTH = -1,
    MM_OPEN = 0,
    MM_VETO,
    MM_LOCKED,
    MM_PRIVATE,
    MM_PASSWORD
};

enum
{
    MASTERMODE_AUTOAPPROVE = 0x1000
};

extern uint32_t mastermodemask;
// IPv4 addresses (as ENet keeps them) that may join in the private mode.
extern dynarray<uint32_t> allowedaddresses;

// ---- passwords ------------------------------------------------------------------------

// The hash text of "number sessionid password" (the first 259 characters of
// the password); out is empty when it does not fit (size 48 or less).
void passwordhash(int number, uint32_t sessionid, const char *password, char *out, int outsize);
// Whether given is the hash of the password for this record's number and session.
bool checkpassword(const clientrecord *record, const char *password, const char *given);
// What givenpassword finds.
enum
{
    PASSWORD_RIGHT = 0,
    PASSWORD_WRONG,
    PASSWORD_WAIT,  // not looked at: the address waits after wrong ones
    PASSWORD_BANNED // wrong, and the address is banned by it
};
// Whether the hash a client gave is the password's, counting a wrong one
// against the client's address (passwordguard.h); which names the password
// in the log. The local client is always looked at and never counted.
int givenpassword(const clientrecord *record, const char *password, const char *given, const char *which);

// ---- the join test -------------------------------------------------------------------

// The disconnect reason that refuses a connecting client, 0 to admit it.
int connectrefusal(clientrecord *record, const char *given);

// ---- claiming and releasing ----------------------------------------------------------

// Claims (or with claim false releases) a privilege for the record and tells
// every client; authname and authdomain may be null. With trial nothing
// changes, only the answer (and a refusal text) is given. False when refused.
bool changeprivilege(clientrecord *record, bool claim, const char *passhash, const char *authname,
                     const char *authdomain, int authprivilege, bool force, bool trial);
// The record leaves: its privilege goes as a release would take it.
void relinquishprivilege(clientrecord *record);
// Sets the master mode; the private mode admits every present address.
void setmastermode(int32_t mode);
// msg_privileges: the master mode and every privileged client's number and
// privilege, ended by -1.
void writeprivilegelist(packetbuffer &p);
// Whether a master or auth player may choose the mode.
bool mastermodeallowed(int32_t mode);
