// The player's authentication keys, one per user and domain.
#pragma once

#include <cstdint>

// Keys are added by the authkey command and "auth.cfg"; the list owns its
// records. Main thread only.
struct authkeyrecord
{
    char *user;
    char *privatekey;
    char *domain;
    int32_t lastuse; // gamemillis the key was last offered, 0 never
};

// The key of that domain to offer a server: the one whose user is the local
// player's name ignoring case, else the first of the domain; null when none.
// No key exists until the key commands do.
authkeyrecord *lookupauthkey(const char *domain);
