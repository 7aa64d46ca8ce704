// The map rotation: its mode-list words, the search for an entry and the step to the next; and the players' map votes.
#include "game/rules/mapvotes.h"

#include <cstdlib>
#include <cstring>

#include "base/fixedtext.h"
#include "base/random.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/ident.h"
#include "engine/script/list.h"
#include "engine/script/value.h"
#include "game/rules/clientrecord.h"
#include "game/rules/demorecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"

// Mode words from scripts become bit masks, and rotation entries pair such a mask with a map name.
// Entries with a nonzero mask form groups, closed by an entry whose mask is zero, and advancing
// stays inside the current group. rotationpos marks the entry in use, and namedmodes changes what
// entries with ROTATION_STAR offer. A vote is resolved against the same table, stored in the
// player's record and tallied by checkvotes. The outcome reaches changeservermap directly, or
// through gotorotationmap when no vote decides.
INTVAR(lockmaprotation, 0, 0, 2);

enum
{
    // a player's votes are shown to everyone at most once in this many ms
    VOTESHOWPERIOD = 1000
};

static void maprotationcommand(scriptvalue *args, int count);
static void maprotationresetcommand();
SCRIPTCOMMANDN(maprotation, maprotationcommand, "V");
SCRIPTCOMMANDN(maprotationreset, maprotationresetcommand, "");

// ---- state that lasts across maps ----------------------------------------------------------

dynarray<rotationentry> maprotation;
// Index into maprotation. It can lie outside the table or on a group's closing entry, so
// gotorotationmap checks it before use.
int32_t rotationpos = 0;
// Union of the modes in entries without ROTATION_STAR; effectivemodemask takes them away from the
// starred ones.
uint32_t namedmodes = 0;

// ---- mode words ---------------------------------------------------------------------------------

static uint32_t modebit(int32_t mode)
{
    // FIRSTMODE is bit 0, so FIRSTMODE + 2 gives 4. An invalid mode gives 0, which callers treat
    // as no match, and the shift stays in range.
    return modevalid(mode) ? 1u << (mode - FIRSTMODE) : 0;
}

// The rest of a name matched from here on.
static bool matchesfrom(const char *name, const char *pattern)
{
    for(; *pattern; pattern++)
    {
        // A dot that ends the pattern demands that the name end here too; elsewhere a dot is an
        // ordinary character.
        if(*pattern == '.' && !pattern[1])
            return !*name;
        // Spaces in the name are passed over unless the pattern has one at this place, so "ab"
        // matches "a b".
        while(*name == ' ' && *pattern != ' ')
            name++;
        if(*name != *pattern)
            return false;
        name++;
    }
    // The name may go on after the pattern, so a plain pattern matches a mere part of it.
    return true;
}

// Tries each place in the name where the pattern's first character occurs; a leading dot allows
// only the name's start. So "bc" matches "abc", while ".bc" does not. An empty pattern matches
// whatever the name is.
bool modenamematches(const char *name, const char *pattern)
{
    if(!*pattern)
        return true;
    if(*pattern == '.')
        return matchesfrom(name, pattern + 1);
    for(const char *start = strchr(name, *pattern); start; start = strchr(start + 1, *pattern))
        if(matchesfrom(start, pattern))
            return true;
    return false;
}

// With firstonly the order of modetable decides which of several matching modes is taken.
static uint32_t matchingmodes(const char *pattern, bool firstonly)
{
    uint32_t bits = 0;
    for(int32_t mode = FIRSTMODE; mode <= LASTMODE; mode++)
        if(modenamematches(modetable[mode - FIRSTMODE].name, pattern))
        {
            bits |= modebit(mode);
            if(firstonly)
                break;
        }
    return bits;
}

static uint32_t wordbits(const char *word)
{
    // A question mark asks for all matching modes; a plain word stands for the first match alone.
    if(*word == '?')
        return matchingmodes(word + 1, false);
    if(*word >= '0' && *word <= '9')
    {
        const long n = strtol(word, nullptr, 10);
        // The upper bound is tested while the number is still a long, so a huge one cannot be cut
        // down to a valid mode.
        return n <= LASTMODE ? modebit(int32_t(n)) : 0;
    }
    return matchingmodes(word, true);
}

// Words apply from left to right, and "!" removes only what earlier words set: "* !3" lacks mode
// 3, but "!3 *" has it again if the star covers that mode.
uint32_t modelistmask(const char *words)
{
    dynarray<char *> list;
    splitlist(words, list);
    uint32_t mask = 0;
    for(char *word : list)
    {
        if(*word == '*')
        {
            // The star bit is kept beside the modes it stands for, so that modes named by other
            // entries can still be withdrawn later.
            mask |= ROTATION_STAR;
            for(int32_t mode = FIRSTMODE; mode <= LASTMODE; mode++)
                if(!(modeflags(mode) & (M_EDIT | M_DEMO | M_LOCAL)))
                    mask |= modebit(mode);
        }
        else if(*word == '!')
            mask &= ~wordbits(word + 1);
        else
            mask |= wordbits(word);
    }
    // The words are allocated one by one and belong to the list, so they go before the array that
    // points to them.
    for(char *word : list)
        memfree(word);
    dynarrayfree(list);
    return mask;
}

// ---- building the rotation -----------------------------------------------------------------------

// The bits of every mode with the flag.
static uint32_t modebitswith(int32_t flag)
{
    uint32_t bits = 0;
    for(int32_t mode = FIRSTMODE; mode <= LASTMODE; mode++)
        if(modeflags(mode) & flag)
            bits |= modebit(mode);
    return bits;
}

bool addrotationentry(uint32_t mask, const char *map)
{
    uint32_t c = mask;
    // Without a map name only edit modes make sense. A bare "*" expands to no edit mode, so with
    // no map just the star bit is left and the entry is refused below.
    if(!map[0])
        c &= modebitswith(M_EDIT) | ROTATION_STAR;
    // an entry that names no mode could never be played
    if(!(c & ~ROTATION_STAR))
        return false;
    // Starred entries are left out, or a star would withdraw the very modes it brought.
    if(!(c & ROTATION_STAR))
        namedmodes |= c;
    rotationentry *entry = dynarrayaddzero(maprotation);
    entry->modemask = c;
    copytextsize(entry->map, map, sizeof(entry->map));
    return true;
}

void endrotationgroup()
{
    // Closes a group only when the last entry is a real one, so repeated calls leave no empty
    // groups, and the table cannot begin with a closing entry.
    if(maprotation.count > 0 && maprotation[maprotation.count - 1].modemask)
    {
        rotationentry *end = dynarrayaddzero(maprotation);
        end->modemask = 0;
    }
}

void resetmaprotation()
{
    maprotation.count = 0;
    rotationpos = 0;
    // Old bits left here would go on withholding modes from the starred entries of the next
    // rotation.
    namedmodes = 0;
}

static void maprotationcommand(scriptvalue *args, int count)
{
    // Arguments come in pairs, a mode list and a map list; an odd last one is ignored. All pairs
    // of one call share a group.
    for(int i = 0; i + 1 < count; i += 2)
    {
        const uint32_t mask = modelistmask(tagvalueasstring(args[i]));
        dynarray<char *> maps;
        splitlist(tagvalueasstring(args[i + 1]), maps);
        // An empty map list still gives one entry, which survives if the modes include an edit
        // mode.
        if(maps.empty())
            addrotationentry(mask, "");
        for(char *map : maps)
        {
            addrotationentry(mask, map);
            memfree(map);
        }
        dynarrayfree(maps);
    }
    endrotationgroup();
}

static void maprotationresetcommand()
{
    resetmaprotation();
}

// ---- using the rotation -----------------------------------------------------------------------------

uint32_t effectivemodemask(const rotationentry &entry)
{
    // Computed at each use, so a mode named after the starred entry was added counts as well. If a
    // star covers modes 1, 2 and 3 and another entry names 2, the star offers 1 and 3. The star
    // bit itself stays in the result.
    return (entry.modemask & ROTATION_STAR) ? entry.modemask & ~namedmodes : entry.modemask;
}

static bool entryfits(const rotationentry &entry, uint32_t bit, const char *map)
{
    if(!entry.modemask || !(effectivemodemask(entry) & bit))
        return false;
    // An empty map on either side fits whatever the other holds.
    return !entry.map[0] || !map[0] || !strcmp(entry.map, map);
}

// Whether one mask has every bit of the other and more.
static bool narrower(uint32_t mask, uint32_t than)
{
    return mask != than && (mask & than) == mask;
}

// Searches from the current entry to the end of its group, then the group's earlier entries, then
// the whole table. The first two passes take the first fit, the last the most specific one.
// Returns -1 for an invalid mode or no fit.
int findrotationentry(int32_t mode, const char *map)
{
    const uint32_t bit = modebit(mode);
    if(!bit)
        return -1;
    const int n = maprotation.count;
    // Starting at the current entry settles duplicates: with the same map at 1 and 4 and the
    // position at 3, entry 4 is found.
    for(int i = rotationpos; i >= 0 && i < n && maprotation[i].modemask; i++)
        if(entryfits(maprotation[i], bit, map))
            return i;
    int start = rotationpos < n ? rotationpos : n;
    while(start > 0 && maprotation[start - 1].modemask)
        start--;
    for(int i = start; i < rotationpos && i < n; i++)
        if(entryfits(maprotation[i], bit, map))
            return i;
    int choice = -1;
    for(int i = 0; i < n; i++)
    {
        if(!entryfits(maprotation[i], bit, map))
            continue;
        if(choice < 0)
        {
            choice = i;
            continue;
        }
        const rotationentry &c = maprotation[choice], &e = maprotation[i];
        // Equal masks prefer the entry that names a map; otherwise a strict subset wins, as mask 2
        // over mask 6. Unrelated masks keep the earlier entry.
        if(e.modemask == c.modemask ? (e.map[0] && !c.map[0]) : narrower(e.modemask, c.modemask))
            choice = i;
    }
    return choice;
}

// Moves to the next entry of the group or back to its first. With entries 4 and 5 closed at 6,
// position 5 walks back to the closing entry at 3 and lands on 4. An empty table gives 0.
void advancerotation()
{
    const int n = maprotation.count;
    const int next = rotationpos + 1;
    if(next >= 0 && next < n && maprotation[next].modemask)
    {
        rotationpos = next;
        return;
    }
    int j = rotationpos < n ? rotationpos : n - 1;
    while(j >= 0 && maprotation[j].modemask)
        j--;
    rotationpos = j + 1;
}

static int32_t lowestmode(uint32_t mask)
{
    for(int i = 0; i < NUMMODES; i++)
        if(mask & (1u << i))
            return i + FIRSTMODE;
    // A mask without a mode bit leaves the current mode in place.
    return servergamemode;
}

// Steps past entries that offer only offline modes: reaching one after a
// match would drop every remote player, and a dedicated server would then
// refuse everyone for good. A group of nothing else stays where it is.
static void skipofflineentries()
{
    const uint32_t offline = modebitswith(M_LOCAL);
    const int start = rotationpos;
    for(int tries = 0; tries < maprotation.count; tries++)
    {
        const rotationentry &entry = maprotation[rotationpos];
        const uint32_t mask = effectivemodemask(entry);
        if((mask ? mask : entry.modemask & ~ROTATION_STAR) & ~offline)
            return;
        advancerotation();
        // A full lap through the group ends the search at the entry it began with.
        if(rotationpos == start)
            return;
    }
}

// With pick the rotation moves on from the map being played; without it the entry at rotationpos
// is used as it stands.
void gotorotationmap(bool pick)
{
    if(rotationpos < 0 || rotationpos >= maprotation.count || !maprotation[rotationpos].modemask)
    {
        if(maprotation.empty())
        {
            changeservermap("", 1, "map rotation");
            return;
        }
        rotationpos = 0;
    }
    // A server with no clients at all counts as online too.
    const bool online = anyremoteclient() || !anylocalclient();
    if(pick)
    {
        const int found = findrotationentry(servergamemode, servermapname);
        if(found >= 0)
        {
            // The match may lie in another group, in which case the rotation carries on there.
            rotationpos = found;
            advancerotation();
        }
        else if(!servermapname[0])
            rotationpos = 0;
        else
        {
            // The current map is not in the rotation, so the entry found for its mode has not been
            // played and is used without advancing.
            const int any = findrotationentry(servergamemode, "");
            rotationpos = any >= 0 ? any : 0;
        }
        // only the host's own player alone may go on into an offline mode
        if(online)
            skipofflineentries();
    }
    const rotationentry &entry = maprotation[rotationpos];
    int32_t mode = servergamemode;
    uint32_t mask = effectivemodemask(entry);
    // The current mode is kept when the entry offers it; otherwise the lowest mode offered is
    // taken.
    if(!(mask & modebit(mode)))
    {
        uint32_t modes = mask ? mask : entry.modemask & ~ROTATION_STAR;
        // an entry that mixes both kinds goes on online after a match
        if(pick && online && (modes & ~modebitswith(M_LOCAL)))
            modes &= ~modebitswith(M_LOCAL);
        mode = lowestmode(modes);
    }
    // the entry may move while the map changes
    fixedtext map;
    copytext(map, entry.map);
    changeservermap(map, mode, "map rotation");
}

// ---- votes ----------------------------------------------------------------------------------------------

static bool spectatorwithoutrights(const clientrecord *record)
{
    // Used both to refuse votes and to count voters, so the majority is taken among those who may
    // vote.
    return record->state.lifestate == CS_SPECTATOR && record->privilege == PRIV_NONE && !record->local;
}

static const char *votemapname(const char *map)
{
    return map[0] ? map : "[new map]";
}

// Whether the player's vote may be shown to everyone now: one a second, in
// the server's own clock; the local player's always are.
static bool mayshowvote(clientrecord *record)
{
    if(record->local)
        return true;
    // realmillis wraps: the difference is taken modulo 2^32
    const uint32_t since = uint32_t(realmillis) - uint32_t(record->voteshowntime);
    // Zero means no vote shown yet, which is why 1 is stored when the clock itself reads 0. Across
    // a wrap, shown at 2^32 - 300 and now 200 gives 500 ms, still too soon.
    if(record->voteshowntime != 0 && since < uint32_t(VOTESHOWPERIOD))
        return false;
    record->voteshowntime = realmillis ? realmillis : 1;
    // Rearms the private notice, so it is sent once for each stretch of held-back votes.
    record->votenoticesent = false;
    return true;
}

void vote(const char *map, int32_t mode, int32_t sender)
{
    clientrecord *record = findclient(sender);
    if(!record || !modevalid(mode))
        return;
    if(spectatorwithoutrights(record) && !record->local)
        return;
    if((modeflags(mode) & M_LOCAL) && !record->local)
        return;
    fixedtext name;
    copytext(name, map);
    // An empty name is a real choice in an edit mode, a new map. In other modes the rotation
    // supplies the map, preferring the current one.
    if(!name[0] && !(modeflags(mode) & M_EDIT))
    {
        int entry = findrotationentry(mode, servermapname);
        if(entry < 0)
        {
            // With no current map the search above already accepted any map, so a second one would
            // find nothing new.
            if(!servermapname[0])
                return;
            entry = findrotationentry(mode, "");
            if(entry < 0)
                return;
        }
        copytext(name, maprotation[entry].map);
    }
    // A lock of 1 asks for PRIV_MASTER, 2 for PRIV_ADMIN; a choice that fits the rotation stays
    // open to everyone who may vote.
    if(lockmaprotation && !record->local && record->privilege < (lockmaprotation == 1 ? PRIV_MASTER : PRIV_ADMIN) &&
       findrotationentry(mode, name) < 0)
    {
        sendmessage(record->number, 1, "ris", msg_servertext, "This server has locked the map rotation.");
        return;
    }
    // the player's vote as it stood: a vote repeated changes nothing and
    // tells nobody anything new
    const bool repeated = record->modevote == mode && !strcmp(record->mapvote, name);
    // Stored ahead of the display limit, so checkvotes counts the vote even when it is not
    // announced.
    copytext(record->mapvote, name);
    record->modevote = mode;
    const char *modename = gamemodetext(mode, "unknown");
    if(record->local || (record->privilege > PRIV_NONE && servermastermode >= 1))
    {
        finishdemorecord();
        if(!record->local || anyremoteclient())
            broadcastformatted("%s forced %s on map %s", displayname(record, nullptr), modename, votemapname(name));
        fixedtext why;
        formattext(why, "forced by %s", displayname(record, nullptr));
        changeservermap(name, mode, why);
        return;
    }
    if(repeated)
    {
        // The number of voters may have fallen since the vote was first cast, so the same vote can
        // now be a majority.
        checkvotes(false);
        return;
    }
    if(!mayshowvote(record))
    {
        // counted all the same; a flood of votes must not become a flood of
        // lines to every player
        if(!record->votenoticesent)
        {
            sendmessage(record->number, 1, "ris", msg_servertext,
                        "your vote is counted; the others see at most one vote of yours a second");
            record->votenoticesent = true;
        }
        checkvotes(false);
        return;
    }
    broadcastformatted("%s suggests %s on map %s (select map to vote)", displayname(record, nullptr), modename,
                       votemapname(name));
    checkvotes(false);
}

struct votecount
{
    // Points into a player's record, so it is good only until that vote is changed or cleared.
    const char *map;
    int32_t mode;
    int32_t votes;
};

// Counts equal choices of mode and map together. Without force it acts only on a majority; with
// force it ends in a map change either way, by vote or by rotation.
void checkvotes(bool force)
{
    dynarray<votecount> counts;
    int voters = 0;
    for(const clientrecord *record : clientlist)
    {
        if(record->state.aitype != 0 || spectatorwithoutrights(record))
            continue;
        voters++;
        if(!modevalid(record->modevote))
            continue;
        bool found = false;
        for(votecount &c : counts)
            if(c.mode == record->modevote && !strcmp(c.map, record->mapvote))
            {
                c.votes++;
                found = true;
                break;
            }
        if(!found)
        {
            const votecount c = {record->mapvote, record->modevote, 1};
            dynarrayadd(counts, c);
        }
    }
    int best = -1;
    // A tie is settled by a coin flip against the best so far, so the last of three equal choices
    // wins half the time.
    for(int i = 0; i < counts.count; i++)
        if(best < 0 || counts[i].votes > counts[best].votes || (counts[i].votes == counts[best].votes && (mtnext() & 1)))
            best = i;
    // More than half is needed: 3 of 4 voters, 3 of 5, or 1 of 1.
    if(!force && (best < 0 || counts[best].votes <= voters / 2))
    {
        dynarrayfree(counts);
        return;
    }
    // the map change clears the votes the counts point into
    fixedtext map;
    int32_t mode = 0;
    // A forced count wants at least two votes for the winner; a single vote gives way to the
    // rotation. An unforced count that gets here already has its majority.
    const bool decided = best >= 0 && (!force || counts[best].votes >= 2);
    if(decided)
    {
        copytext(map, counts[best].map);
        mode = counts[best].mode;
    }
    dynarrayfree(counts);
    finishdemorecord();
    if(!decided)
        gotorotationmap(true);
    else
    {
        broadcasttext(force ? "vote passed by default" : "vote passed by majority");
        changeservermap(map, mode, force ? "vote passed by default" : "vote passed by majority");
    }
}
