// Team balancing: the split at a map start, the team for a joining player, and the team frag table.
#include "game/rules/teams.h"

#include <cstring>

#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/moderules.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"

// ---- the team frag table ------------------------------------------------------------------

static bool teamhasrecord(const char *name)
{
    for(const clientrecord *record : clientlist)
        if(!strncmp(record->teamname, name, sizeof(teamscoreentry::name)))
            return true;
    return false;
}

static teamscoreentry *findteamscore(const char *name)
{
    for(teamscoreentry &entry : teamscoretable)
        if(!strcmp(entry.name, name))
            return &entry;
    return nullptr;
}

teamscoreentry *addteamscore(const char *name)
{
    char key[sizeof(teamscoreentry::name)];
    // The name is cut before the lookup, so long names with the same beginning share one entry.
    copytextsize(key, name, sizeof(key));
    if(teamscoreentry *entry = findteamscore(key))
        return entry;
    if(teamscoretable.count >= MAXTEAMSCORES)
    {
        const int before = teamscoretable.count;
        // Walking backwards keeps the indexes still to be visited valid while entries are removed.
        // Teams with frags or with a member stay.
        for(int i = teamscoretable.count - 1; i >= 0; i--)
            if(!teamscoretable[i].frags && !teamhasrecord(teamscoretable[i].name))
                dynarrayremove(teamscoretable, i);
        // Nothing could be forgotten, so the new name is refused and callers have to expect null.
        if(teamscoretable.count == before)
            return nullptr;
    }
    teamscoreentry *entry = dynarrayaddzero(teamscoretable);
    copytextsize(entry->name, key, sizeof(entry->name));
    return entry;
}

void clearteamscores()
{
    teamscoretable.count = 0;
}

// ---- ranks ------------------------------------------------------------------------------------

static float rankof(const clientrecord *record)
{
    if(record->state.lifestate == CS_SPECTATOR)
        return -1;
    // At least 1 ms avoids a division by zero: an effectiveness of 3 over 60000 ms gives a rank of
    // 0.00005.
    const int32_t played = record->state.timeplayed > 1 ? record->state.timeplayed : 1;
    return record->state.effectiveness / float(played);
}

clientrecord *bestrankedclient(float *rank)
{
    clientrecord *best = nullptr;
    float bestrank = 0;
    for(clientrecord *record : clientlist)
    {
        // Records autoteam has already taken carry -1 and are passed over.
        if(record->state.timeplayed < 0)
            continue;
        const float r = rankof(record);
        // The first candidate is accepted whatever its rank, so a spectator's -1 can win when
        // nobody else is left. The strict comparison keeps the earlier of two equals.
        if(!best || r > bestrank)
        {
            best = record;
            bestrank = r;
        }
    }
    if(rank)
        *rank = bestrank;
    return best;
}

static bool hidesfrags()
{
    return activemoderules && activemoderules->hidesfrags();
}

// ---- the split at a map start ------------------------------------------------------------------

static const char *const teamnames[2] = {"good", "evil"};

void autoteam()
{
    dynarray<clientrecord *> members[2];
    float sums[2] = {0, 0};
    int remaining = clientlist.count;
    for(int pass = 0; remaining >= 0; pass++)
    {
        const int first = pass % 2, second = 1 - first;
        int selected = 0;
        // The side being filled takes the best players left until it is ahead, then the other side
        // has its turn. Ranks 5, 4, 3, 1 give "good" 5, "evil" 4 and 3, then "good" 1: 6 against
        // 7.
        while(sums[first] <= sums[second])
        {
            float rank = 0;
            clientrecord *best = bestrankedclient(&rank);
            if(!best)
                break;
            // Where frags are hidden each player weighs the same, so the sums become head counts:
            // five players are split three to two.
            if(hidesfrags())
                rank = 1;
            // one player without a score per pass, so they spread evenly
            else if(selected > 0 && rank <= 0)
                break;
            // Marks the record as taken; without it bestrankedclient would return the same one
            // again.
            best->state.timeplayed = -1;
            dynarrayadd(members[first], best);
            // Only positive ranks count, so a spectator's -1 does not make its side look weaker.
            if(rank > 0)
                sums[first] += rank;
            selected++;
            if(rank <= 0)
                break;
        }
        if(!selected)
            break;
        remaining -= selected;
    }
    for(int t = 0; t < 2; t++)
    {
        // Both names get an entry even when a side has no members.
        addteamscore(teamnames[t]);
        for(clientrecord *member : members[t])
        {
            // Players already on the right team keep it and cause no message.
            if(!strcmp(member->teamname, teamnames[t]))
                continue;
            copytext(member->teamname, teamnames[t]);
            sendmessage(-1, 1, "riisi", msg_setteam, member->number, teamnames[t], -1);
        }
        dynarrayfree(members[t]);
    }
}

// ---- a joining player ---------------------------------------------------------------------------

const char *chooseworstteam(clientrecord *exclude)
{
    int counts[2] = {0, 0};
    float sums[2] = {0, 0};
    for(clientrecord *record : clientlist)
    {
        playergamestate &s = record->state;
        if(record == exclude || s.aitype != 0 || s.lifestate == CS_SPECTATOR || !record->teamname[0])
            continue;
        // Brings the time played up to now and restarts the interval, so that calling this again
        // does not count the same span twice.
        s.timeplayed += gamemillis - s.playstarttime;
        s.playstarttime = gamemillis;
        for(int t = 0; t < 2; t++)
            if(!strcmp(record->teamname, teamnames[t]))
            {
                counts[t]++;
                sums[t] += s.effectiveness / float(s.timeplayed > 1 ? s.timeplayed : 1);
            }
    }
    if(hidesfrags())
    {
        // With hidden frags the head count decides first and strength only breaks a tie; below it
        // is the other way round. When both are equal, "evil" is chosen.
        if(counts[0] < counts[1])
            return teamnames[0];
        if(counts[1] < counts[0])
            return teamnames[1];
        return sums[1] > sums[0] ? teamnames[0] : teamnames[1];
    }
    if(sums[1] > sums[0] || (sums[1] == sums[0] && counts[0] < counts[1]))
        return teamnames[0];
    return teamnames[1];
}
