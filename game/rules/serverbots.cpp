// Adding, removing and hosting bots, the bot limit, team balance among bots and the bot check.
#include "game/rules/serverbots.h"

#include <cstring>

#include "base/fixedtext.h"
#include "base/random.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/ident.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/joining.h"
#include "game/rules/moderules.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"

// Keeps the server's bots in step with the humans who run them. Requests from clients add or
// remove a bot or change a setting, and whatever that leaves unsettled is marked by
// botcheckpending. checkbots settles it on the server tick: it evens the teams, removes hostless
// bots, refreshes changed ones and spreads the rest over the hosts. A bot's host is recorded
// twice, as the bot's ownernumber and in the host's bots list, and the two must change together;
// setbothost does that for existing bots, createbot for a new one.
INTVAR(serverbotlimit, 0, 8, 32);
INTVAR(serverbotbalance, 0, 1, 1);

// MAXBOTLIMIT matches the upper bound of serverbotlimit above; MAXBOTSKILL is what createbot
// stores for a requested skill over 100.
enum
{
    MAXBOTLIMIT = 32,
    MAXBOTSKILL = 101
};

static bool privileged(const clientrecord *record)
{
    return record->local || record->privilege > PRIV_NONE;
}

// aitype 0 marks a human, so a bot never hosts another bot. A spectator qualifies only while local
// or privileged.
static bool hostcandidate(const clientrecord *record)
{
    return record->number >= 0 && record->state.aitype == 0 &&
           (record->state.lifestate != CS_SPECTATOR || privileged(record));
}

// The first candidate with the fewest (or the most) bots, null when none.
static clientrecord *pickhost(bool busiest)
{
    clientrecord *best = nullptr;
    for(clientrecord *record : clientlist)
    {
        if(!hostcandidate(record))
            continue;
        // Both comparisons are strict, so on a tie the record earlier in clientlist stays. When
        // all candidates have equally many bots, the idlest and the busiest are the same record.
        if(!best || (busiest ? record->bots.count > best->bots.count : record->bots.count < best->bots.count))
            best = record;
    }
    return best;
}

static int32_t randombelow(int32_t n)
{
    // Gives 0 to n - 1 from the low 24 bits of the generator; n must be above 0, as it is the
    // divisor.
    return int32_t((mtnext() & 0xFFFFFF) % uint32_t(n));
}

// ---- hosts ---------------------------------------------------------------------------------------

void setbothost(clientrecord *bot, clientrecord *host)
{
    // The bot leaves its old host's list before it joins another, so it never stands in two lists.
    // The old host may already be gone, and then there is no list to clean.
    clientrecord *previous = bot->ownernumber >= 0 ? findclient(bot->ownernumber) : nullptr;
    if(previous)
    {
        const int i = dynarrayfind(previous->bots, bot);
        if(i >= 0)
            dynarrayremove(previous->bots, i);
    }
    // A host with the bot's own number is treated like null: the bot ends up hostless.
    if(host && host->number != bot->number)
    {
        bot->ownernumber = host->number;
        bot->botrefresh = 2;
        dynarrayadd(host->bots, bot);
    }
    else
    {
        bot->botrefresh = 0;
        bot->ownernumber = -1;
    }
    botcheckpending = true;
}

// ---- adding and removing ------------------------------------------------------------------------

bool createbot(int32_t skill, int32_t limit)
{
    // Callers pass -1 for no limit of their own. 0 is a real limit and refuses every bot.
    if(limit < 0 || limit >= MAXBOTLIMIT)
        limit = MAXBOTLIMIT;
    int32_t hosted = 0;
    int free = -1;
    // free becomes the lowest slot that is empty or holds a hostless bot. Hostless bots do not
    // count as hosted, so they use up none of the limit.
    for(int i = 0; i < botslots.count; i++)
    {
        const clientrecord *bot = botslots[i];
        if(bot && bot->ownernumber >= 0)
            hosted++;
        else if(free < 0)
            free = i;
    }
    if(hosted >= limit)
        return false;
    clientrecord *host = pickhost(false);
    if(free >= 0 && botslots[free])
    {
        // a hostless bot comes back as it was
        clientrecord *bot = botslots[free];
        // With no candidate to host it the bot stays hostless and the answer is still true; the
        // next checkbots removes it unless it has gained a host by then.
        if(host)
            setbothost(bot, host);
        else
            bot->ownernumber = -1;
        bot->botrefresh = 2;
        botcheckpending = true;
        return true;
    }
    // Every slot holds a hosted bot, so the list grows by one empty slot, filled further down.
    if(free < 0)
    {
        dynarrayadd(botslots, (clientrecord *)nullptr);
        free = botslots.count - 1;
    }
    fixedtext team = "";
    if(modeflags(servergamemode) & M_TEAM)
        copytext(team, smallestteam());
    clientrecord *bot = newclientrecord();
    // The number is derived from the slot, so the bot has to be stored at exactly this index of
    // botslots.
    bot->number = BOTNUMBERBASE + free;
    bot->state.aitype = 1;
    bot->ownernumber = -1;
    // A new bot has no earlier host to be taken from, so both sides of the link are written
    // directly instead of through setbothost.
    if(host)
    {
        bot->ownernumber = host->number;
        dynarrayadd(host->bots, bot);
    }
    // No skill given (0 or less) picks 51 to 100: 51 plus 0 to 49. A request of 1 to 100 is kept,
    // and 250 becomes 101.
    bot->state.skill = skill <= 0 ? 51 + randombelow(50) : (skill > 100 ? MAXBOTSKILL : skill);
    copytext(bot->playername, "bot");
    bot->state.playstarttime = gamemillis;
    bot->state.lifestate = CS_DEAD;
    copytextsize(bot->teamname, team, 5);
    bot->playermodel = randombelow(128);
    bot->botrefresh = 2;
    bot->connected = true;
    botslots[free] = bot;
    dynarrayadd(clientlist, bot);
    botcheckpending = true;
    return true;
}

bool requestaddbot(clientrecord *record, int32_t skill)
{
    if(!privileged(record))
        return false;
    // The local client and admins pass -1, which createbot turns into 32; other privileged clients
    // are held to serverbotlimit.
    const int32_t limit = record->local || record->privilege >= PRIV_ADMIN ? -1 : serverbotlimit;
    if(createbot(skill, limit))
        return true;
    sendmessage(record->number, 1, "ris", msg_servertext, "failed to create or assign bot");
    return false;
}

void requestdelbot(clientrecord *record)
{
    if(!privileged(record))
        return;
    if(!removenewestbot())
        sendmessage(record->number, 1, "ris", msg_servertext, "failed to remove any bots");
}

void setbotlimit(clientrecord *record, int32_t limit)
{
    if(record && !record->local && record->privilege < PRIV_ADMIN)
        return;
    // Clamped to 0..32, so 50 becomes 32. Bots already over a lowered limit stay, as checkbots
    // does not look at it; only later requests are refused.
    serverbotlimit = limit < 0 ? 0 : (limit > MAXBOTLIMIT ? MAXBOTLIMIT : limit);
    botcheckpending = true;
    broadcastformatted("bot limit is now %d", serverbotlimit);
}

void setbotbalance(clientrecord *record, bool on)
{
    if(record && !privileged(record))
        return;
    serverbotbalance = on ? 1 : 0;
    botcheckpending = true;
    broadcastformatted("bot team balancing is now %s", on ? "enabled" : "disabled");
}

void restorebotbalance()
{
    // Set before the loop can return, so a bot check follows whether or not balancing is switched
    // back on.
    botcheckpending = true;
    for(const clientrecord *record : clientlist)
        if(privileged(record))
            return;
    if(!serverbotbalance)
        setbotbalance(nullptr, true);
}

// ---- teams ----------------------------------------------------------------------------------------

static void addteamcount(dynarray<teamcount> &list, const char *name, int32_t count)
{
    teamcount entry = {};
    copytextsize(entry.name, name, sizeof(entry.name));
    entry.count = count;
    dynarrayadd(list, entry);
}

// Must stay false for two equal entries: the insertion sort in buildteamlist swaps for as long as
// this is true.
static bool ranksbefore(const teamcount &a, const teamcount &b)
{
    if(a.count != b.count)
        return a.count > b.count;
    return strcmp(a.name, b.name) < 0;
}

static bool hasteam(const dynarray<teamcount> &list, const char *name)
{
    for(const teamcount &entry : list)
        if(!strcmp(entry.name, name))
            return true;
    return false;
}

void buildteamlist(dynarray<teamcount> &list)
{
    list.count = 0;
    for(const clientrecord *record : clientlist)
    {
        if(record->state.lifestate == CS_SPECTATOR || !record->teamname[0])
            continue;
        bool found = false;
        // Compares only the 4 characters an entry can hold, so a longer team name still finds the
        // entry made from it.
        for(teamcount &entry : list)
            if(!strncmp(entry.name, record->teamname, sizeof(entry.name) - 1))
            {
                entry.count++;
                found = true;
                break;
            }
        if(!found)
            addteamcount(list, record->teamname, 1);
    }
    // insertion sort: a handful of teams
    for(int i = 1; i < list.count; i++)
        for(int j = i; j > 0 && ranksbefore(list[j], list[j - 1]); j--)
        {
            const teamcount swap = list[j];
            list[j] = list[j - 1];
            list[j - 1] = swap;
        }
    // Added after the sort: teams already listed have at least one member, so entries of 0 belong
    // at the end. With no players the list is good 0, evil 0, and smallestteam answers "evil".
    if(list.count < 2)
    {
        if(!hasteam(list, "good"))
            addteamcount(list, "good", 0);
        if(!hasteam(list, "evil"))
            addteamcount(list, "evil", 0);
    }
}

// The result lies in a static buffer that the next call overwrites, so copy it to keep it. The
// list has at least two entries, so there is always a last one; with good 2 and evil 2 that is
// "good", the later name.
const char *smallestteam()
{
    static char name[5];
    dynarray<teamcount> list;
    buildteamlist(list);
    copytextsize(name, list[list.count - 1].name, sizeof(name));
    dynarrayfree(list);
    return name;
}

static void balancebotteams()
{
    dynarray<teamcount> list;
    buildteamlist(list);
    dynarray<clientrecord *> bots;
    for(clientrecord *bot : botslots)
        if(bot)
            dynarrayadd(bots, bot);
    while(list.count > 0)
    {
        teamcount &largest = list[0];
        const int last = list.count - 1;
        // A gap of one is even enough; without that allowance a bot would go back and forth
        // forever. Teams of 5 and 2 become 4 and 3 and stop there, as 3 + 1 >= 4.
        if(list[last].count + 1 >= largest.count)
            break;
        int found = -1;
        for(int i = 0; i < bots.count && found < 0; i++)
            if(!strcmp(bots[i]->teamname, largest.name))
                found = i;
        // This team has no bot left to give and humans are not moved, so it drops out and the next
        // team becomes the giver. A single remaining team ends the loop at the test above.
        if(found < 0)
        {
            dynarrayremove(list, 0);
            continue;
        }
        // Taking the bot out of the local array means it changes team at most once per call. The
        // last element fills the gap; order does not matter here.
        clientrecord *bot = bots[found];
        bots[found] = bots[bots.count - 1];
        bots.count--;
        largest.count--;
        list[last].count++;
        // at follows the receiving team as it moves up, so list[at] below still names the bot's
        // new team.
        int at = last;
        for(; at > 0 && list[at].count > list[at - 1].count; at--)
        {
            const teamcount swap = list[at];
            list[at] = list[at - 1];
            list[at - 1] = swap;
        }
        char old[5];
        copytextsize(old, bot->teamname, sizeof(old));
        // The mode rules hear of the change while the bot's record still has its old team, and
        // only for a living bot.
        if(activemoderules && bot->state.lifestate == CS_ALIVE)
            activemoderules->onchangeteam(bot, old, list[at].name);
        copytextsize(bot->teamname, list[at].name, 5);
        sendmessage(-1, 1, "riisi", msg_setteam, bot->number, (const char *)bot->teamname, 0);
    }
    dynarrayfree(bots);
    dynarrayfree(list);
}

// ---- the check ------------------------------------------------------------------------------------

static bool anyhuman()
{
    for(const clientrecord *record : clientlist)
        if(record->state.aitype == 0)
            return true;
    return false;
}

void checkbots()
{
    if(!botcheckpending)
        return;
    // Cleared before the work, so that a setbothost below can ask for another check on a later
    // tick.
    botcheckpending = false;
    const int32_t flags = modeflags(servergamemode);
    // Spectating humans count too: bots go only when no human at all is connected, or when the
    // mode is invalid, a demo or local.
    if(!modevalid(servergamemode) || (flags & (M_DEMO | M_LOCAL)) || !anyhuman())
    {
        removeallbots();
        return;
    }
    if((flags & M_TEAM) && serverbotbalance)
        balancebotteams();
    // Runs from the end and tests the index against the count each time, so a removal that
    // shortens botslots cannot lead past its end.
    for(int i = botslots.count - 1; i >= 0; i--)
    {
        clientrecord *bot = i < botslots.count ? botslots[i] : nullptr;
        if(!bot)
            continue;
        if(bot->ownernumber < 0)
            removebot(bot);
        else if(bot->botrefresh > 0)
            refreshbot(bot);
    }
    // Moves one bot at a time until the fullest and emptiest hosts differ by at most one: 4 and 0
    // become 3 and 1, then 2 and 2. The moved bots are marked for a refresh after the loop above
    // has run, so they get it in the next check, which setbothost requests.
    for(;;)
    {
        clientrecord *idlest = pickhost(false);
        clientrecord *busiest = pickhost(true);
        if(!idlest || !busiest || busiest->bots.count - idlest->bots.count <= 1)
            break;
        setbothost(busiest->bots[busiest->bots.count - 1], idlest);
    }
}
