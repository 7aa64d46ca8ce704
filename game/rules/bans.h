// Kicks, temporary bans, team-kill kick rules and the global bans the master server hands out.
#pragma once

#include <cstdint>

#include "base/dynarray.h"

// The temporary ban list is sorted by expiry, earliest first, entries of equal
// expiry in the order they were made; the server tick drops expired entries
// from its front, msg_clearbans and the last human leaving empty it. The
// team-kill rules live until teamkillkickreset. The global bans come only
// from master lines and live until "cleargbans". Addresses are IPv4 as ENet
// keeps them. Main thread only.

struct clientrecord;

struct banentry
{
    int32_t time;   // realmillis when made
    int32_t expiry; // realmillis when it ends
    uint32_t ip;
};
extern dynarray<banentry> bannedips;

struct teamkillrule
{
    uint32_t modemask;
    int32_t limit;
    int32_t bantime; // ms, 0 kicks without a ban
};
extern dynarray<teamkillrule> teamkillrules;

struct gbanmask
{
    uint32_t address;
    uint32_t mask;
};
extern dynarray<gbanmask> globalbans;

enum
{
    KICKBANTIME = 4 * 60 * 60 * 1000,
    TEAMKILLBANTIME = 30 * 60 * 1000
};

// ---- temporary bans ---------------------------------------------------------------------

void addban(uint32_t address, int32_t duration);
bool isbanned(uint32_t address);
void clearbans();
// Drops the entries whose expiry has passed; from the server tick.
void purgeexpiredbans();

// ---- kicks --------------------------------------------------------------------------------

// The kicker (null for none) kicks client victim; authname and authdomain may
// be null. True only for a trial that would succeed; a kick that is not
// allowed does nothing.
bool kickclient(clientrecord *kicker, int victim, const char *reason, const char *authname, const char *authdomain,
                int authprivilege, bool trial);

// ---- team kills ---------------------------------------------------------------------------

// The rule that decides in the mode, or null.
const teamkillrule *findteamkillrule(int32_t mode);
void checkteamkills();

// ---- global bans --------------------------------------------------------------------------

// Adds the dotted (possibly partial) address text and drops every remote
// non-admin client it matches; a text without any number is ignored.
void addglobalban(const char *text);
void clearglobalbans();
bool isgloballybanned(uint32_t address);
