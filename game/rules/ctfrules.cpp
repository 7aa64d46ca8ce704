// The flag modes' server rules: flags taken, dropped, returned and scored, hidden flags in protect and the timed hold flag.
#include "game/rules/ctfrules.h"

#include <cstring>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/rules/capturerules.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/positioncode.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"
#include "game/rules/serverupdate.h"

// Decides who holds each flag and when a team scores, for three variants: carrying the enemy flag
// home, touching the enemy's flag in protect, and keeping a single flag for a time in hold. Client
// reports come in through takeflag, which either takes, returns or passes on to scoreflag; deaths,
// departures and team changes go through dropflags, and updatemode handles all that happens by
// time. A flag's flagversion goes up with each of these moves, so a report based on an older state
// is refused. Flags come from setupmode or, if the map's entities are not there, from a client
// through parseflags, and flagsunknown blocks play until then.
ctfrules ctfmoderules;

static bool protectmode()
{
    return (modeflags(servergamemode) & M_PROTECT) != 0;
}

static bool holdmode()
{
    return (modeflags(servergamemode) & M_HOLD) != 0;
}

static bool alivewithteam(const clientrecord *record)
{
    return record->state.lifestate == CS_ALIVE && record->teamname[0];
}

ctfrules::~ctfrules()
{
    dynarrayfree(holdspawns);
    dynarrayfree(flaglist);
}

void ctfrules::reset(bool unknown)
{
    holdspawns.count = 0;
    flaglist.count = 0;
    teamflagscores[0] = teamflagscores[1] = 0;
    flagsunknown = unknown;
}

void ctfrules::cleanupmode()
{
    reset(true);
}

void ctfrules::onnewmap()
{
    reset(false);
}

// Null for anything but teams 1 and 2, so callers have to test it. The hold flag has team 0 and
// thus no slot.
int32_t *ctfrules::scoreslot(int team)
{
    return team == 1 || team == 2 ? &teamflagscores[team - 1] : nullptr;
}

int ctfrules::teamscoreof(const char *team)
{
    const int32_t *s = scoreslot(ruleteamindex(team));
    return s ? *s : 0;
}

void ctfrules::listteamscores(dynarray<teamscorepair> &scores)
{
    if(teamflagscores[0])
        dynarrayadd(scores, teamscorepair{"good", teamflagscores[0]});
    if(teamflagscores[1])
        dynarrayadd(scores, teamscorepair{"evil", teamflagscores[1]});
}

// ---- flag movements --------------------------------------------------------------------

void ctfrules::returnflag(int i)
{
    flagstate &f = flaglist[i];
    f.droptime = 0;
    f.dropcount = 0;
    f.dropper = -1;
    f.carrier = -1;
    // In protect a flag that comes back is hidden for a while, and a nonzero time marks it as
    // such. The version is not raised and nothing is sent here; the callers do both afterwards.
    f.hiddentime = protectmode() ? gamemillis : 0;
}

void ctfrules::spawnholdflag(int i)
{
    flagstate &f = flaglist[i];
    int r = f.spawnindex;
    // Up to four draws to find a spot other than the present one, after which a repeat is
    // accepted; with a single spot every draw repeats and the bound ends the loop. Callers make
    // sure holdspawns is not empty.
    for(int draw = 0; draw < 4; draw++)
    {
        r = ruledraw(holdspawns.count);
        if(r != f.spawnindex)
            break;
    }
    f.spawnindex = r;
}

void ctfrules::addflag(int team, const float *position)
{
    flagstate f;
    memset(&f, 0, sizeof(f));
    f.flagid = flaglist.count;
    f.flagteam = team;
    memcpy(f.spawnlocation, position, sizeof(f.spawnlocation));
    // No hold spot. In hold mode takeflag refuses a flag with a negative index, while in the other
    // modes it goes by the flag's team.
    f.spawnindex = -1;
    f.carrier = f.dropper = -1;
    f.hiddentime = protectmode() ? gamemillis : 0;
    dynarrayadd(flaglist, f);
}

void ctfrules::addholdflag()
{
    // Hold is played with one flag, so index 0 below is that flag.
    if(!flaglist.empty())
        return;
    flagstate f;
    memset(&f, 0, sizeof(f));
    f.spawnindex = -1;
    f.carrier = f.dropper = -1;
    dynarrayadd(flaglist, f);
    if(!holdspawns.empty())
        spawnholdflag(0);
    // The list's element is used from here on, as f is just the local copy and did not get the
    // spot drawn above.
    sendmessage(-1, 1, "ri6", msg_flagreset, 0, ++flaglist[0].flagversion, flaglist[0].spawnindex, 0, 0);
}

void ctfrules::dropflags(clientrecord *record, clientrecord *penaltyactor)
{
    if(flagsunknown)
        return;
    for(int i = 0; i < flaglist.count; i++)
    {
        flagstate &f = flaglist[i];
        if(f.carrier != record->number)
            continue;
        // In protect a carrier who loses the flag inside its base sends it straight home. Unlike
        // returnflag this leaves the flag visible, so the enemy can score on it at once.
        if(protectmode() && insidebase(f.spawnlocation, record->state.position))
        {
            f.droptime = 0;
            f.dropcount = 0;
            f.dropper = -1;
            f.carrier = -1;
            f.hiddentime = 0;
            sendmessage(-1, 1, "ri4", msg_flagreturned, record->number, i, ++f.flagversion);
            continue;
        }
        int32_t at[3];
        for(int k = 0; k < 3; k++)
        {
            // The position is rounded to sixteenths and the rounded value is kept, so the server's
            // drop point equals the one sent to the clients.
            at[k] = wiresixteenths(record->state.position[k]);
            f.droplocation[k] = at[k] / 16.0f;
        }
        sendmessage(-1, 1, "ri7", msg_flagdropped, record->number, i, ++f.flagversion, at[0], at[1], at[2]);
        f.droptime = gamemillis;
        // The mark names who is to be kept from picking the flag up again: normally the carrier,
        // after a penalised team kill the killer. The highest count makes takeflag refuse the
        // killer right away, whereas a carrier's count is left as it was.
        f.dropper = penaltyactor ? penaltyactor->number : record->number;
        if(penaltyactor)
            f.dropcount = INT32_MAX;
        f.carrier = -1;
        f.hiddentime = 0;
    }
}

// Lifts the pickup limit from flags this player was marked on, so neither a new life nor a later
// client with the same number inherits it.
void ctfrules::clearmarks(const clientrecord *record)
{
    for(flagstate &f : flaglist)
        if(f.dropper == record->number)
        {
            f.dropper = -1;
            f.dropcount = 0;
        }
}

void ctfrules::takeflag(clientrecord *record, int i, int version)
{
    // the result stands once the game is over
    if(flagsunknown || mapmillis >= maptimelimit || i < 0 || i >= flaglist.count || !alivewithteam(record))
        return;
    flagstate &f = flaglist[i];
    const bool hold = holdmode();
    if(hold ? f.spawnindex < 0 : f.flagteam != 1 && f.flagteam != 2)
        return;
    // Two players may report the same flag at nearly the same time. The first one accepted raises
    // the version, so the second report no longer matches and is dropped.
    if(f.carrier >= 0 || version != f.flagversion)
        return;
    // A player may pick up its own drop once. The first take leaves the count at 0, so after a
    // drop it can take the flag again, which makes the count 1; after the next drop it is refused
    // until someone else takes the flag, it goes home or the mark is cleared.
    if(f.droptime && f.dropper == record->number && f.dropcount > 0)
        return;
    const int newversion = f.flagversion + 1;
    const int team = ruleteamindex(record->teamname);
    if(!hold)
    {
        if(protectmode())
        {
            // In protect the enemy's flag is scored on by touch and not carried, unless it is
            // still hidden. A player's own flag goes on to the ordinary pickup below.
            if(f.flagteam != team)
            {
                if(!f.hiddentime)
                    scoreflag(record, i, -1);
                return;
            }
        }
        else if(f.flagteam == team)
        {
            // Touching the own flag returns it when it lies dropped. When it is at home, this
            // scores if the player carries another flag, and otherwise does nothing.
            if(f.droptime)
            {
                f.droptime = 0;
                f.dropcount = 0;
                f.dropper = -1;
                f.carrier = -1;
                f.hiddentime = 0;
                f.flagversion = newversion;
                sendmessage(-1, 1, "ri4", msg_flagreturned, record->number, i, newversion);
                return;
            }
            for(int j = 0; j < flaglist.count; j++)
                if(flaglist[j].carrier == record->number)
                {
                    scoreflag(record, i, j);
                    break;
                }
            return;
        }
    }
    // Nobody carries two flags, which is also why the search for a carried flag above can stop at
    // the first match.
    for(const flagstate &other : flaglist)
        if(other.carrier == record->number)
            return;
    f.carrier = record->number;
    f.owntime = gamemillis;
    // Has to come before the mark is cleared below. droptime keeps its old value while the flag is
    // carried, so other code tests the carrier before trusting it.
    if(f.dropper == record->number)
    {
        if(f.dropcount < INT32_MAX)
            f.dropcount++;
    }
    else
        f.dropcount = 0;
    f.dropper = -1;
    f.hiddentime = 0;
    f.flagversion = newversion;
    sendmessage(-1, 1, "ri4", msg_flagtaken, record->number, i, newversion);
}

void ctfrules::scoreflag(clientrecord *record, int i, int j)
{
    // i is the flag scored at and j the one brought there, or -1 when there is none, as in protect
    // and hold. The flag sent home is j if given, else i itself.
    flagstate &home = flaglist[j >= 0 ? j : i];
    home.hiddentime = protectmode() ? gamemillis : 0;
    home.droptime = 0;
    home.dropcount = 0;
    home.dropper = -1;
    home.carrier = -1;
    record->state.flags++;
    const int team = ruleteamindex(record->teamname);
    int32_t *slot = scoreslot(team);
    const int score = slot ? ++*slot : 0;
    // The new spot is drawn before the message is built, because the message carries it.
    if(holdmode() && !holdspawns.empty())
        spawnholdflag(i);
    // With two flags involved both versions go up, so that reports still under way for either of
    // them are refused.
    const int relayversion = j >= 0 ? ++flaglist[j].flagversion : -1;
    flagstate &goal = flaglist[i];
    sendmessage(-1, 1, "rii9", msg_flagscored, record->number, j, relayversion, i, ++goal.flagversion, goal.spawnindex,
                team, score, record->state.flags);
    if(score >= 10)
        endgamenow();
}

// ---- players ---------------------------------------------------------------------------

void ctfrules::onleavegame(clientrecord *record, bool)
{
    // The order matters: dropflags marks this player as the dropper, and clearmarks then removes
    // that mark.
    dropflags(record, nullptr);
    clearmarks(record);
}

void ctfrules::ondeath(clientrecord *victim, clientrecord *actor)
{
    const bool penalised = ctftkpenalty && actor && actor != victim && (modeflags(servergamemode) & M_TEAM) &&
                           !strcmp(actor->teamname, victim->teamname);
    // After a penalised team kill the mark is on the killer, so clearing the victim's marks leaves
    // the penalty in force.
    dropflags(victim, penalised ? actor : nullptr);
    clearmarks(victim);
}

void ctfrules::onchangeteam(clientrecord *record, const char *, const char *)
{
    // The flag must not change sides with its carrier. The marks stay, so switching teams does not
    // lift the limit on picking it up again.
    dropflags(record, nullptr);
}

bool ctfrules::mayspawn(clientrecord *record, bool connecting)
{
    const int flags = modeflags(servergamemode);
    // Protect without the efficiency flag has no wait after a death; the other modes ask for 5
    // seconds.
    if((flags & M_PROTECT) && !(flags & M_EFFICIENCY))
        return true;
    if(connecting || !record->state.deathtime)
        return true;
    return mapmillis + framemillis - record->state.deathtime > 4999;
}

bool ctfrules::maychangeteam(clientrecord *, const char *, const char *newteam)
{
    return ruleteamindex(newteam) != 0;
}

// ---- the course of a game -------------------------------------------------------------

void ctfrules::writemodewelcome(clientrecord *, packetbuffer &p, bool)
{
    encint(p, msg_flagsetup);
    encint(p, teamflagscores[0]);
    encint(p, teamflagscores[1]);
    encint(p, flaglist.count);
    for(const flagstate &f : flaglist)
    {
        encint(p, f.flagversion);
        encint(p, f.spawnindex);
        encint(p, f.carrier);
        encint(p, f.hiddentime ? 1 : 0);
        // The drop state is sent only for a flag without carrier, and the position only if it was
        // dropped. A reader has to follow the same conditions or it loses its place.
        if(f.carrier < 0)
        {
            encint(p, f.droptime ? 1 : 0);
            if(f.droptime)
                for(float c : f.droplocation)
                    encint(p, wiresixteenths(c));
        }
    }
}

void ctfrules::updatemode()
{
    if(mapmillis >= maptimelimit || flagsunknown)
        return;
    const bool hold = holdmode(), protect = protectmode();
    for(int i = 0; i < flaglist.count; i++)
    {
        flagstate &f = flaglist[i];
        // A flag dropped at gamemillis 30000 goes home at the first update from 40000 on. The
        // carrier is tested because droptime survives a pickup.
        if(f.carrier < 0 && f.droptime && gamemillis - f.droptime > 9999)
        {
            returnflag(i);
            if(hold && !holdspawns.empty())
                spawnholdflag(i);
            int32_t *slot = hold ? nullptr : scoreslot(f.flagteam);
            // Leaving the flag on the ground costs its own team a point in protect, with no lower
            // limit: 0 becomes -1. In plain capture the score is sent unchanged.
            if(protect && slot)
                --*slot;
            sendmessage(-1, 1, "ri6", msg_flagreset, i, ++f.flagversion, f.spawnindex, slot ? f.flagteam : 0,
                        slot ? *slot : 0);
        }
        // Hiding ends 20 seconds after it began. A flag returned just above started its time in
        // this same update, so it is not revealed in the same pass.
        if(f.hiddentime && gamemillis - f.hiddentime > 19999)
        {
            f.hiddentime = 0;
            sendmessage(-1, 1, "ri3", msg_flaghidden, i, 0);
        }
        // Holding the flag for 20 seconds scores. The time counts from the pickup in takeflag, so
        // a drop and a new pickup start it afresh.
        if(hold && f.carrier >= 0 && gamemillis - f.owntime > 19999)
        {
            clientrecord *carrier = findclient(f.carrier);
            if(carrier)
                scoreflag(carrier, i, -1);
            else
            {
                // a carrier without a record would hold the flag for ever
                returnflag(i);
                if(!holdspawns.empty())
                    spawnholdflag(i);
                sendmessage(-1, 1, "ri6", msg_flagreset, i, ++f.flagversion, f.spawnindex, 0, 0);
            }
        }
    }
}

void ctfrules::setupmode()
{
    reset(true);
    // With flagsunknown still set, the first committed client message can supply the flags
    // instead.
    if(itemsunknown || servermapentities.empty())
        return;
    if(holdmode())
    {
        // Hold takes its spots from the map's base entities, the other variants take their flags
        // from the flag entities of teams 1 and 2. Without a spot no hold flag is made.
        for(const mapentity &e : servermapentities)
            if(e.type == ENT_BASE && holdspawns.count < MAXHOLDSPAWNS)
                dynarrayadd(holdspawns, holdspawn{{e.o[0], e.o[1], e.o[2]}});
        if(!holdspawns.empty())
            addholdflag();
    }
    else
        for(const mapentity &e : servermapentities)
            if(e.type == ENT_FLAG && (e.attr2 == 1 || e.attr2 == 2) && flaglist.count < MAXFLAGS)
                addflag(e.attr2, e.o);
    flagsunknown = false;
}

void ctfrules::parseflags(bytebuffer &p, bool commit)
{
    const int n = decint(p);
    const bool hold = holdmode();
    for(int i = 0; i < n; i++)
    {
        int32_t team;
        float o[3];
        if(!readsetupentry(p, team, o))
            break;
        // Each entry is read before this test, so an ignored message is still consumed from the
        // buffer.
        if(!commit || !flagsunknown)
            continue;
        if(hold)
        {
            if(holdspawns.count < MAXHOLDSPAWNS)
                dynarrayadd(holdspawns, holdspawn{{o[0], o[1], o[2]}});
        }
        else if(i < MAXFLAGS)
            addflag(team, o);
    }
    if(commit && flagsunknown)
    {
        // Added after the loop so that the first spot is drawn from the complete list.
        if(hold && !holdspawns.empty())
            addholdflag();
        flagsunknown = false;
    }
}
