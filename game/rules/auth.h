// Authentication: the table of users whose keys the server checks itself, and challenge-and-answer requests against it or through the master server.
#pragma once

#include <cstdint>

// A request belongs to one record (`authrequest` its id, 0 none). A user of a
// domain of the server's own is sent a challenge made here; a user of the
// empty domain is proved by the master server, which sends the challenge
// and the verdict as master lines. A request of a connecting client
// (`pendingauthreason` set) decides its join. Users live from adduser to
// clearusers. Main thread only.

struct clientrecord;
struct ecpoint;

struct authuser
{
    char *name = nullptr;   // owned
    char *domain = nullptr; // owned
    ecpoint *key = nullptr; // owned
    int32_t privilege = 0;  // PRIV_AUTH or PRIV_ADMIN
};

enum
{
    AUTHNAMELENGTH = 100,
    CHALLENGESEEDSIZE = 24,
    // hex digits of an answer that are checked or passed on; a true answer
    // has 48, and the rest would not fit one master line
    AUTHANSWERDIGITS = 200
};

// ---- users --------------------------------------------------------------------------

// Adds the user or replaces its key and privilege; false (and a console
// error) when the key text names no point of the curve.
bool adduser(const char *name, const char *domain, const char *key, const char *privilege);
// The user, or null.
const authuser *finduser(const char *name, const char *domain);
void clearusers();

// ---- requests -------------------------------------------------------------------------

// Begins a request for the user of the domain; true while one is pending.
// A failure drops a connecting client with its pending reason.
bool startauth(clientrecord *record, const char *user, const char *domain);
// The client's answer to a challenge.
void checkauthanswer(clientrecord *record, uint32_t id, const char *answer, const char *domain);
// The master's verdicts and challenges for a request id.
void authaccepted(uint32_t id);
void authrefused(uint32_t id);
void forwardchallenge(uint32_t id, const char *challenge);
// The record of clientlist or of the connecting clients with the request id, or null.
clientrecord *findbyauthrequest(uint32_t id);
void clearauthrequest(clientrecord *record);
