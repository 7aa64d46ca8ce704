// Wrong passwords per network address: the growing wait, the temporary ban and their log lines.
#include "game/rules/passwordguard.h"

#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "engine/script/serverlog.h"
#include "game/rules/clientrecord.h"

// Keeps a table of addresses with wrong passwords and works out when each is heard again.
// notewrongpassword finds or adds the entry, raises its count and moves heardfrom into the future;
// passwordwait, passwordheard and passwordbanned read that state back, and noterightpassword
// removes it. No timer clears the table: an outdated entry goes when its address is looked up or
// when room is needed. Removal moves the last entry into the gap, so order means nothing and a
// pointer into the table must not be kept across calls.
dynarray<passwordguard> passwordguards;

// realmillis wraps; its differences are taken modulo 2^32.
static int32_t since(int32_t then)
{
    // Positive for a past time and negative for a coming one, as long as the two lie less than
    // 2^31 ms (about 24 days) apart.
    return int32_t(uint32_t(realmillis) - uint32_t(then));
}

static int32_t later(int32_t ms)
{
    return int32_t(uint32_t(realmillis) + uint32_t(ms));
}

static bool stale(const passwordguard &g)
{
    // A ban that has run out makes the entry stale at once, so the next wrong password counts as
    // the first again.
    if(g.banned)
        return since(g.heardfrom) >= 0;
    return since(g.lastfailure) >= PASSWORDFORGETTIME;
}

static passwordguard *findguard(uint32_t address)
{
    for(int i = 0; i < passwordguards.count; i++)
    {
        passwordguard &g = passwordguards[i];
        if(g.address != address)
            continue;
        if(!stale(g))
            return &g;
        passwordguards[i] = passwordguards[passwordguards.count - 1];
        passwordguards.count--;
        return nullptr;
    }
    return nullptr;
}

// A fresh entry; a full table first loses its stale entries, then the one
// that failed longest ago.
static passwordguard *addguard(uint32_t address)
{
    if(passwordguards.count >= MAXPASSWORDGUARDS)
    {
        // Fresh entries slide down over stale ones in place; kept never passes i, so nothing
        // unread is overwritten.
        int kept = 0;
        for(int i = 0; i < passwordguards.count; i++)
            if(!stale(passwordguards[i]))
                passwordguards[kept++] = passwordguards[i];
        passwordguards.count = kept;
    }
    if(passwordguards.count >= MAXPASSWORDGUARDS)
    {
        int oldest = 0;
        // The greatest time since the last failure marks the oldest entry; comparing the raw times
        // would go wrong once realmillis wraps.
        for(int i = 1; i < passwordguards.count; i++)
            if(since(passwordguards[i].lastfailure) > since(passwordguards[oldest].lastfailure))
                oldest = i;
        passwordguards[oldest] = passwordguards[passwordguards.count - 1];
        passwordguards.count--;
    }
    // heardfrom starts at the present, so a new entry imposes no wait until notewrongpassword sets
    // one.
    const passwordguard fresh = {address, 0, realmillis, realmillis, false};
    return dynarrayadd(passwordguards, fresh);
}

int32_t passwordwait(uint32_t address)
{
    if(!address)
        return 0;
    const passwordguard *g = findguard(address);
    if(!g)
        return 0;
    // With heardfrom 3000 ms ahead, since gives -3000 and 3000 is left; a moment already past
    // comes out negative and is returned as 0.
    const int32_t left = -since(g->heardfrom);
    return left > 0 ? left : 0;
}

bool passwordheard(uint32_t address)
{
    return passwordwait(address) == 0;
}

bool passwordbanned(uint32_t address)
{
    const passwordguard *g = address ? findguard(address) : nullptr;
    return g && g->banned;
}

static const char *hostof(int n)
{
    const clientslot *slot = clientslotat(n);
    return slot ? slot->hostname : "unknown";
}

static const char *nameof(int n)
{
    const clientrecord *record = findclient(n);
    return record ? displayname(record, nullptr) : "unknown";
}

bool notewrongpassword(int n, const char *which)
{
    const uint32_t address = clientipaddr(n);
    if(!address)
        return false;
    // A stale entry is dropped by this lookup, so the count below restarts at 1 after a long
    // pause.
    passwordguard *g = findguard(address);
    if(!g)
        g = addguard(address);
    g->failures++;
    g->lastfailure = realmillis;
    // A failure noted while the ban still runs lands here too and starts the full ban time again.
    if(g->failures >= PASSWORDBANFAILURES)
    {
        g->banned = true;
        g->heardfrom = later(PASSWORDBANTIME);
        serverlog("client (%s) %s: wrong %s password, %d in a row from this address: banned for %d minutes", hostof(n),
                  nameof(n), which, g->failures, PASSWORDBANTIME / 60000);
        return true;
    }
    // Failures 1 to 4 give waits of 1000, 2000, 4000 and 8000 ms; the fifth has already returned
    // above, which keeps the shift small.
    const int32_t wait = PASSWORDWAIT << (g->failures - 1);
    g->heardfrom = later(wait);
    serverlog("client (%s) %s: wrong %s password, %d in a row from this address: the next is heard in %d s", hostof(n),
              nameof(n), which, g->failures, wait / 1000);
    return false;
}

void noterightpassword(int n)
{
    const uint32_t address = clientipaddr(n);
    // Address 0 finds nothing here, because notewrongpassword never adds it. An address has at
    // most one entry, so the search can stop at the first match.
    for(int i = 0; i < passwordguards.count; i++)
        if(passwordguards[i].address == address)
        {
            passwordguards[i] = passwordguards[passwordguards.count - 1];
            passwordguards.count--;
            return;
        }
}

void clearpasswordguards()
{
    passwordguards.count = 0;
}
