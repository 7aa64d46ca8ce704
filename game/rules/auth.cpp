// Authentication: the table of users whose keys the server checks itself, and challenge-and-answer requests against it or through the master server.
#include "game/rules/auth.h"

#include <cctype>
#include <cstring>

#include "base/authkey.h"
#include "base/chainedtable.h"
#include "base/charset.h"
#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/tiger.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/masterlink.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "game/rules/bans.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/serversettings.h"

// Proves who a client is by challenge and answer. startauth gives the record a new request id and
// either makes a challenge from the user's public key in the local table or, for an empty domain,
// asks the master server. The local path ends in checkauthanswer; the other goes through
// forwardchallenge and checkauthanswer to authaccepted or authrefused, which find the record again
// by its id. A proven client gets its privilege, its delayed kick or its place in the game, and a
// failure drops a client still waiting to join.
static void addusercmd(const char *name, const char *domain, const char *key, const char *privilege);
static void clearuserscmd();
SCRIPTCOMMANDN(adduser, addusercmd, "ssss");
SCRIPTCOMMANDN(clearusers, clearuserscmd, "");

// The table is keyed by the pair: the bucket comes from the name alone.
struct authuserkey
{
    const char *name;
    const char *domain;
};

static inline uint32_t chainedtablehash(const authuserkey &key)
{
    return hashtext(key.name ? key.name : "");
}

static inline bool chainedtablekeyequal(const authuserkey &a, const authuserkey &b)
{
    return a.name && b.name && a.domain && b.domain && !strcmp(a.name, b.name) && !strcmp(a.domain, b.domain);
}

static inline authuserkey chainedtablekey(const authuser &user)
{
    return authuserkey{user.name, user.domain};
}

// ---- state of the whole run (users until clearusers, the request counter for ever) ----

static chainedtable<authuser> authusers;
static uint32_t nextauthrequest = 0;

// ---- users --------------------------------------------------------------------------

bool adduser(const char *name, const char *domain, const char *key, const char *privilege)
{
    // an empty text would read as x = 0, a key nobody chose
    ecpoint *point = key && key[0] ? loadpublickey(key) : nullptr;
    // The key is loaded before the table is touched, so a bad text leaves an existing user with
    // its old key and privilege.
    if(!point)
    {
        consoleprinttype(CON_ERROR, "adduser: the key of %s is not a point of the curve", name);
        return false;
    }
    if(!authusers.buckets)
        chainedtableinit(authusers, 1024);
    const authuserkey wanted = {name, domain};
    authuser *user = chainedtablefind(authusers, wanted);
    if(!user)
    {
        authuser fresh;
        fresh.name = dupstring(name);
        fresh.domain = dupstring(domain);
        user = chainedtableaccess(authusers, authuserkey{fresh.name, fresh.domain}, fresh);
    }
    freepublickey(user->key);
    user->key = point;
    // Only the first letter counts: a text starting with a or A gives PRIV_ADMIN, all others, the
    // empty one too, PRIV_AUTH.
    user->privilege = (privilege[0] == 'a' || privilege[0] == 'A') ? PRIV_ADMIN : PRIV_AUTH;
    return true;
}

const authuser *finduser(const char *name, const char *domain)
{
    return chainedtablefind(authusers, authuserkey{name, domain});
}

void clearusers()
{
    chainedtableeach(authusers, [](authuser &user) {
        memfree(user.name);
        memfree(user.domain);
        freepublickey(user.key);
        user = authuser();
    });
    chainedtabledestroy(authusers);
}

static void addusercmd(const char *name, const char *domain, const char *key, const char *privilege)
{
    adduser(name, domain, key, privilege);
}

static void clearuserscmd()
{
    clearusers();
}

// ---- requests -------------------------------------------------------------------------

void clearauthrequest(clientrecord *record)
{
    // Zero marks the record as having no request and -1 as having no victim; the freed pointers
    // are nulled, so a second call frees nothing twice.
    record->authrequest = 0;
    freeanswer(record->authchallenge);
    record->authchallenge = nullptr;
    record->authkickvictim = -1;
    memfree(record->authkickreason);
    record->authkickreason = nullptr;
}

clientrecord *findbyauthrequest(uint32_t id)
{
    // Idle records hold 0, so without this test an id of 0 would match the first of them.
    if(!id)
        return nullptr;
    for(clientrecord *record : clientlist)
        if(record->authrequest == id)
            return record;
    for(clientrecord *record : connectinglist)
        if(record->authrequest == id)
            return record;
    return nullptr;
}

// Does nothing for a client without a pending reason. For one still joining, the record may be
// gone afterwards, so callers make this their last use of it.
static void dropwaitingjoiner(clientrecord *record)
{
    if(record->pendingauthreason)
        dropremoteclient(record->number, record->pendingauthreason);
}

static void sendchallenge(const clientrecord *record, const char *domain, uint32_t id, const char *challenge)
{
    sendmessage(record->number, 1, "risis", msg_authchallenge, domain, int(id), challenge);
}

bool startauth(clientrecord *record, const char *user, const char *domain)
{
    clearauthrequest(record);
    // The counter wraps to 0 after 4294967295, and 0 means no request, so it is skipped.
    if(!nextauthrequest)
        nextauthrequest = 1;
    record->authrequest = nextauthrequest++;
    cleantext(record->authname, user ? user : "", false, AUTHNAMELENGTH);
    copytext(record->authdomain, domain ? domain : "");
    if(record->authdomain[0])
    {
        const authuser *found = finduser(record->authname, record->authdomain);
        // the seed is the challenge's secret: only the system's random source
        // may give it, never a clock or a generator whose outputs clients see
        uint8_t seed[CHALLENGESEEDSIZE];
        // Both failures leave authrequest at 0, which the test at the end turns into false and,
        // for a joining client, a drop.
        if(!found || !challengeseed(seed, sizeof(seed)))
            clearauthrequest(record);
        else
        {
            dynarray<char> challenge;
            record->authchallenge = makechallenge(found->key, seed, sizeof(seed), challenge);
            memset(seed, 0, sizeof(seed));
            sendchallenge(record, record->authdomain, record->authrequest, challenge.count ? challenge.buf : "");
            dynarrayfree(challenge);
        }
    }
    else if(!masterlinef("reqauth %u %s\n", record->authrequest, record->authname))
    {
        clearauthrequest(record);
        sendmessage(record->number, 1, "ris", msg_servertext, "not connected to authentication server");
    }
    if(record->authrequest)
        return true;
    dropwaitingjoiner(record);
    return false;
}

// Whether the record is still in a slot after a call that may drop it.
static bool stillhere(const clientrecord *record, int n)
{
    // Compares the pointer with the slot's present record without reading through it, since the
    // record may be freed; that is why callers save the number beforehand. Numbers from
    // BOTNUMBERBASE on count as present without a lookup.
    return n >= BOTNUMBERBASE || findclient(n) == record;
}

void checkauthanswer(clientrecord *record, uint32_t id, const char *answer, const char *domain)
{
    const int n = record->number;
    // An answer counts only for the request now pending, with the same id and domain. A late
    // answer to a replaced request ends the new one as well.
    if(!record->authrequest || id != record->authrequest || strcmp(domain ? domain : "", record->authdomain))
    {
        clearauthrequest(record);
        dropwaitingjoiner(record);
        return;
    }
    fixedtext cut;
    int len = 0;
    // The cut stops at the first character that is no hex digit, so "12ab xyz" is passed on as
    // "12ab", and no space or line break can get into the line for the master server.
    while(answer[len] && len < AUTHANSWERDIGITS && isxdigit(uint8_t(answer[len])))
        len++;
    memcpy(cut, answer, size_t(len));
    cut[len] = 0;
    if(record->authdomain[0])
    {
        // The user is looked up again because clearusers may have run since the challenge was
        // sent.
        const authuser *user = finduser(record->authname, record->authdomain);
        if(record->authchallenge && checkanswer(cut, record->authchallenge) && user)
        {
            if(record->pendingauthreason)
                finishhandshake(record);
            if(stillhere(record, n))
            {
                // Without a victim the proof raises the privilege; with one, changeprivilege is
                // called with its last argument true, and the kick follows only if it agrees.
                if(record->authkickvictim < 0)
                    changeprivilege(record, true, "", record->authname, record->authdomain, user->privilege, false,
                                    false);
                else if(changeprivilege(record, true, "", record->authname, record->authdomain, user->privilege, false,
                                        true))
                    kickclient(record, record->authkickvictim, record->authkickreason, record->authname,
                               record->authdomain, user->privilege, false);
            }
        }
        if(!stillhere(record, n))
            return;
        clearauthrequest(record);
    }
    else
    {
        if(!masterlinef("confauth %u %s\n", id, cut))
        {
            clearauthrequest(record);
            sendmessage(record->number, 1, "ris", msg_servertext, "not connected to authentication server");
        }
        // Nothing is decided yet: the request stays open until authaccepted or authrefused comes
        // with its id.
        if(record->authrequest)
            return;
    }
    dropwaitingjoiner(record);
}

void authaccepted(uint32_t id)
{
    clientrecord *record = findbyauthrequest(id);
    if(!record)
        return;
    const int n = record->number;
    freeanswer(record->authchallenge);
    record->authchallenge = nullptr;
    // With the id cleared first, a second verdict for it finds no record.
    record->authrequest = 0;
    if(record->pendingauthreason)
    {
        // A proof given for joining does not carry out a kick, so the victim is forgotten and the
        // code below takes the plain privilege path.
        record->authkickvictim = -1;
        memfree(record->authkickreason);
        record->authkickreason = nullptr;
        finishhandshake(record);
        if(!stillhere(record, n))
            return;
    }
    if(record->authkickvictim < 0)
        changeprivilege(record, true, "", record->authname, nullptr, PRIV_AUTH, false, false);
    else if(changeprivilege(record, true, "", record->authname, nullptr, PRIV_AUTH, false, true))
        kickclient(record, record->authkickvictim, record->authkickreason, record->authname, nullptr, PRIV_AUTH, false);
    if(stillhere(record, n))
        clearauthrequest(record);
}

void authrefused(uint32_t id)
{
    clientrecord *record = findbyauthrequest(id);
    if(!record)
        return;
    clearauthrequest(record);
    dropwaitingjoiner(record);
}

void forwardchallenge(uint32_t id, const char *challenge)
{
    clientrecord *record = findbyauthrequest(id);
    if(record)
        sendchallenge(record, "", id, challenge);
}
