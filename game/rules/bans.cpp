// Kicks, temporary bans, team-kill kick rules and the global bans the master server hands out.
#include "game/rules/bans.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/ident.h"
#include "engine/script/list.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapvotes.h"
#include "game/rules/playeractions.h"
#include "game/rules/privileges.h"
#include "game/rules/servergame.h"

// Keeps clients out by address: temporary bans that run out, global bans given as address masks,
// and kicks that add a temporary ban. bannedips stays sorted by expiry because addban inserts in
// order, and purgeexpiredbans relies on this to cut only the front; isbanned does not look at the
// clock, so an entry counts until it is purged. Team-kill rules come from script commands, and
// checkteamkills sets them against the counts kept per address. Dropping a client changes
// clientlist, so the loops that drop run from its end and test the index again.
static void teamkillkick(const char *modes, int32_t *limit, int32_t *minutes);
static void teamkillkickreset();
SCRIPTCOMMAND(teamkillkick, "sii");
SCRIPTCOMMAND(teamkillkickreset, "");

dynarray<banentry> bannedips;
dynarray<teamkillrule> teamkillrules;
dynarray<gbanmask> globalbans;

// ---- temporary bans ---------------------------------------------------------------------

// How far clock time a lies after b, across the clock's wrap.
static int32_t clockdiff(int32_t a, int32_t b)
{
    // The unsigned subtraction wraps without overflow, and the sign tells which time is later
    // while the two lie less than 2^31 ms, about 24 days, apart. With b = 2147483643 and a =
    // -2147483643, just past the wrap, the result is 10.
    return int32_t(uint32_t(a) - uint32_t(b));
}

void addban(uint32_t address, int32_t duration)
{
    for(int i = allowedaddresses.count - 1; i >= 0; i--)
        if(allowedaddresses[i] == address)
            dynarrayremove(allowedaddresses, i);
    // the clock wraps like every other game clock; expiries compare by difference
    banentry ban = {realmillis, int32_t(uint32_t(realmillis) + uint32_t(duration)), address};
    int at = 0;
    // behind every entry ending no later, so equal expiries keep their order
    while(at < bannedips.count && clockdiff(bannedips[at].expiry, ban.expiry) <= 0)
        at++;
    dynarrayinsert(bannedips, at, ban);
}

bool isbanned(uint32_t address)
{
    for(const banentry &ban : bannedips)
        if(ban.ip == address)
            return true;
    return false;
}

void clearbans()
{
    bannedips.count = 0;
}

void purgeexpiredbans()
{
    int expired = 0;
    while(expired < bannedips.count && clockdiff(realmillis, bannedips[expired].expiry) >= 0)
        expired++;
    if(expired)
        dynarrayremovemany(bannedips, 0, expired);
}

// ---- kicks --------------------------------------------------------------------------------

bool kickclient(clientrecord *kicker, int victim, const char *reason, const char *authname, const char *authdomain,
                int authprivilege, bool trial)
{
    if(!kicker)
        return false;
    int32_t acting = kicker->privilege;
    // The auth name counts only when its privilege is above the kicker's own. Otherwise the kick
    // rests on the kicker's rank, and the names are nulled so that the announcement does not show
    // them.
    if(authname && authname[0] && acting < authprivilege && !kicker->local)
        acting = authprivilege;
    else
    {
        authname = nullptr;
        authdomain = nullptr;
    }
    if((acting <= PRIV_NONE && !kicker->local) || victim == kicker->number)
        return false;
    clientrecord *target = victim >= 0 && victim < MAXCLIENTSLOTS ? clientgamedata(victim) : nullptr;
    if(!target || !target->connected)
        return false;
    if((target->privilege > acting && !kicker->local) || target->privilege > PRIV_AUTH || target->local)
        return false;
    // A trial stops here, before anything is said or changed, and this is the only place that
    // returns true: a kick carried out returns false like a refused one.
    if(trial)
        return true;

    fixedtext kickertext;
    const char *name = displayname(kicker, nullptr);
    if(authname && authdomain && authdomain[0])
        formattext(kickertext, "%s as '\fs\f5%s\fr' [\fs\f0%s\fr]", name, authname, authdomain);
    else if(authname)
        formattext(kickertext, "%s as '\fs\f5%s\fr'", name, authname);
    else
        copytext(kickertext, name);
    if(reason && reason[0])
        broadcastformatted("%s kicked %s because: %s", (const char *)kickertext, displayname(target, nullptr), reason);
    else
        broadcastformatted("%s kicked %s", (const char *)kickertext, displayname(target, nullptr));

    const uint32_t address = clientipaddr(victim);
    addban(address, KICKBANTIME);
    // The ban is by address, so others playing from the same address go too, except the kicker,
    // bots, local clients and those ranked too high.
    for(int i = clientlist.count - 1; i >= 0; i--)
    {
        if(i >= clientlist.count)
            continue;
        clientrecord *other = clientlist[i];
        if(other == kicker || other->state.aitype != 0 || other->local || other->privilege > PRIV_AUTH)
            continue;
        if(!kicker->local && other->privilege > acting)
            continue;
        if(other->number >= 0 && other->number < MAXCLIENTSLOTS && clientipaddr(other->number) == address)
            dropremoteclient(other->number, DISC_KICK);
    }
    return false;
}

// ---- team kills ---------------------------------------------------------------------------

static void teamkillkick(const char *modes, int32_t *limit, int32_t *minutes)
{
    teamkillrule rule;
    rule.modemask = modelistmask(modes);
    rule.limit = *limit;
    // the longest ban the millisecond clock can tell from its start
    const int32_t mostminutes = INT32_MAX / 60000;
    // Minutes above 0 become milliseconds, capped at 2147483647 / 60000 = 35791, since 35791 *
    // 60000 = 2147460000 still fits. 5 gives 300000, 0 gives the default, and a negative number
    // gives 0, which checkteamkills takes as a kick without a ban.
    rule.bantime = *minutes > 0 ? (*minutes < mostminutes ? *minutes : mostminutes) * 60000 : (*minutes == 0 ? int32_t(TEAMKILLBANTIME) : 0);
    dynarrayadd(teamkillrules, rule);
}

static void teamkillkickreset()
{
    teamkillrules.count = 0;
}

const teamkillrule *findteamkillrule(int32_t mode)
{
    if(!modevalid(mode))
        return nullptr;
    const uint32_t bit = 1u << (mode - FIRSTMODE);
    // With masks 0111 and 0010 the second wins for the mode of bit 1. Of equal masks, or two that
    // only overlap, the earlier rule stays.
    const teamkillrule *chosen = nullptr;
    for(const teamkillrule &rule : teamkillrules)
    {
        if(!(rule.modemask & bit))
            continue;
        // a proper subset names fewer modes: the more specific rule wins
        if(!chosen || (rule.modemask != chosen->modemask && (rule.modemask & ~chosen->modemask) == 0))
            chosen = &rule;
    }
    return chosen;
}

void checkteamkills()
{
    const teamkillrule *rule = modetimed(servergamemode) ? findteamkillrule(servergamemode) : nullptr;
    if(rule)
    {
        for(int i = teamkillcounts.count - 1; i >= 0; i--)
        {
            // Reaching the limit is enough: with limit 5 the fifth counted kill acts.
            if(teamkillcounts[i].count < rule->limit)
                continue;
            const uint32_t address = teamkillcounts[i].address;
            if(rule->bantime > 0)
                addban(address, rule->bantime);
            for(int j = clientlist.count - 1; j >= 0; j--)
            {
                if(j >= clientlist.count)
                    continue;
                clientrecord *record = clientlist[j];
                if(record->state.aitype != 0 || record->local || record->privilege > PRIV_AUTH)
                    continue;
                if(record->number >= 0 && record->number < MAXCLIENTSLOTS && clientipaddr(record->number) == address)
                    dropremoteclient(record->number, DISC_KICK);
            }
            // The last entry fills the gap. As the loop comes down from the end, that entry has
            // already been tested, so none is missed.
            teamkillcounts[i] = teamkillcounts[teamkillcounts.count - 1];
            teamkillcounts.count--;
        }
    }
    teamkillschanged = false;
}

// ---- global bans --------------------------------------------------------------------------

void addglobalban(const char *text)
{
    gbanmask ban = {0, 0};
    const char *at = text;
    // A part sets its byte only if it starts with a digit, so the text "10.20" gives the bytes 10,
    // 20, 0, 0 under the mask 255, 255, 0, 0 and covers every address with these first two parts.
    // In "10.*.3" the second byte stays open.
    for(int i = 0; i < 4; i++)
    {
        char *end = nullptr;
        // digits only: strtoul would take a sign or spaces
        if(isdigit(uint8_t(*at)))
        {
            const unsigned long number = strtoul(at, &end, 10);
            ((uint8_t *)&ban.address)[i] = uint8_t(number & 0xFF);
            ((uint8_t *)&ban.mask)[i] = 0xFF;
        }
        const char *dot = strchr(at, '.');
        at = dot ? dot + 1 : at + strlen(at);
    }
    // a text with no number names no address; its empty mask would match
    // every player
    if(!ban.mask)
        return;
    dynarrayadd(globalbans, ban);
    for(int i = clientlist.count - 1; i >= 0; i--)
    {
        if(i >= clientlist.count)
            continue;
        clientrecord *record = clientlist[i];
        if(record->local || record->privilege > PRIV_AUTH || record->number < 0 || record->number >= MAXCLIENTSLOTS)
            continue;
        if(isgloballybanned(clientipaddr(record->number)))
            dropremoteclient(record->number, DISC_IPBAN);
    }
}

void clearglobalbans()
{
    globalbans.count = 0;
}

bool isgloballybanned(uint32_t address)
{
    // Parts left out of a ban are 0 in both fields, so they compare equal whatever the client's
    // address has there.
    for(const gbanmask &ban : globalbans)
        if((address & ban.mask) == ban.address)
            return true;
    return false;
}
