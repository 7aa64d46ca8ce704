// The player's authentication keys: the list, which key a domain gets, answering challenges and "auth.cfg".
#pragma once

#include <cstdint>

// One record per user and domain, in the order added; the list owns the
// records and their texts. Keys come from "auth.cfg" (run as script at
// start-up) and the authkey command, and live until the program ends; only
// saveauthkeys writes them. A key's lastused opens the minute in which the
// server's challenge for it is answered. Main thread only.
struct authkeyrecord
{
    char *user;
    char *privatekey; // hex
    char *domain;     // empty for the master server's accounts
    int32_t lastused; // gamemillis the key was last offered, 0 never
};

enum
{
    AUTHANSWERWINDOW = 60000 // ms after its use in which a key answers
};

// The key of that domain to offer a server: the first whose user is the local
// player's name ignoring case, else the first of the domain; null when none.
authkeyrecord *lookupauthkey(const char *domain);
// Queues msg_auth with the domain's key and marks it used; false when the
// domain has no key.
bool offerauthkey(const char *domain);
// The server's challenge for a domain: answered with msg_authanswer only
// when the domain's key was used less than a minute ago and the challenge is
// a well-formed point; otherwise nothing. False when nothing was sent.
bool answerauthchallenge(const char *domain, int32_t id, const char *challenge);

// ---- the list ----------------------------------------------------------------------

// Replaces the key of the user and domain; an empty user or key removes it.
// False, after an error line, for a key that is not hex.
bool setauthkey(const char *user, const char *privatekey, const char *domain);
// Writes "auth.cfg" readable by its owner only, replacing the old file only
// once the new one is complete; false after an error line.
bool saveauthkeys();
// Forgets every key (tests; the program keeps them to the end).
void clearauthkeys();
