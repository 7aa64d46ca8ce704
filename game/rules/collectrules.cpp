// The collect modes' server rules: dropping, taking, banking, stealing and expiring skulls.
#include "game/rules/collectrules.h"

#include <cstring>

#include <enet/enet.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/positioncode.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"

// Turns deaths into loose skulls and carried skulls into team points, and tells the clients of
// each change. Deaths add entries to skulllist, a pickup moves one from the list to the player's
// carried count, and a visit to the enemy base turns that count into points or, when it is zero,
// turns one of that team's points back into a loose skull. The bases come either from the map's
// entities in setupmode or from a client's message in parseskullbases. While basesunknown is set,
// dropping, taking, banking and expiry all do nothing.
collectrules collectmoderules;

collectrules::~collectrules()
{
    dynarrayfree(bases);
    dynarrayfree(skulllist);
}

// The argument decides whether a client's msg_skullsetup can still supply the bases:
// parseskullbases stores entries only while basesunknown is true. Numbering restarts too, so the
// first skull afterwards gets id 1.
void collectrules::reset(bool unknown)
{
    bases.count = 0;
    skulllist.count = 0;
    teamskullscores[0] = teamskullscores[1] = 0;
    lastskullid = 0;
    basesunknown = unknown;
}

void collectrules::cleanupmode()
{
    reset(true);
}

void collectrules::onnewmap()
{
    reset(false);
}

int collectrules::teamscoreof(const char *team)
{
    const int t = ruleteamindex(team);
    return t ? teamskullscores[t - 1] : 0;
}

void collectrules::listteamscores(dynarray<teamscorepair> &scores)
{
    if(teamskullscores[0])
        dynarrayadd(scores, teamscorepair{"good", teamskullscores[0]});
    if(teamskullscores[1])
        dynarrayadd(scores, teamscorepair{"evil", teamskullscores[1]});
}

int32_t collectrules::nextskullid()
{
    // Ids run from 1 to INT32_MAX and then start at 1 again. They have to stay positive because
    // the id lists sent to clients end with -1.
    lastskullid = lastskullid < INT32_MAX ? lastskullid + 1 : 1;
    return lastskullid;
}

// The result points into skulllist itself, so it is to be read before the list changes again; both
// callers copy its fields into their message straight away. The drop time is in gamemillis, the
// clock updatemode compares it with.
skullstate *collectrules::addskull(int team, const float *position, int yaw, int dropper)
{
    skullstate *s = dynarrayaddzero(skulllist);
    s->skullid = nextskullid();
    s->skullteam = team;
    s->droptime = gamemillis;
    memcpy(s->skullposition, position, sizeof(s->skullposition));
    s->yaw = yaw;
    s->skulldropper = dropper;
    return s;
}

static void encposition(packetbuffer &p, const float *o)
{
    for(int k = 0; k < 3; k++)
        encint(p, wiresixteenths(o[k]));
}

// ---- deaths and leaving ---------------------------------------------------------------

void collectrules::dropskulls(clientrecord *record, bool penalty)
{
    if(basesunknown)
        return;
    playergamestate &st = record->state;
    const int t = ruleteamindex(record->teamname);
    // the dropper's own skulls and the others it drops are capped at 5 each,
    // the oldest giving way
    int owncount = 1, othercount = penalty ? 0 : st.skulls;
    dynarray<int32_t> expired;
    // Both counters start with the skulls about to be dropped, so the cap covers old and new
    // together. With 3 carried and 3 earlier ones of that kind on the ground, the counter goes 4,
    // 5, 6 and the third is expired. Walking from the end makes the swap with the last entry
    // harmless, as that entry has already been looked at.
    for(int i = skulllist.count - 1; i >= 0; i--)
    {
        const skullstate &s = skulllist[i];
        if(s.skulldropper != record->number)
            continue;
        int &count = s.skullteam == t ? owncount : othercount;
        if(++count > MAXSKULLS)
        {
            // The id is copied out first, since s refers to the slot that the next statement
            // overwrites.
            dynarrayadd(expired, s.skullid);
            skulllist[i] = skulllist.last();
            skulllist.count--;
        }
    }
    ENetPacket *packet = enet_packet_create(nullptr, 300, ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, 300);
    if(!expired.empty())
    {
        encint(p, msg_skullsexpired);
        for(int32_t id : expired)
            encint(p, id);
        encint(p, -1);
    }
    dynarrayfree(expired);
    const int n = penalty ? 1 : st.skulls + 1;
    const int base = ruledraw(360);
    encint(p, msg_skullsdropped);
    encint(p, record->number);
    encposition(p, st.position);
    for(int i = 0; i < n; i++)
    {
        // The first skull carries the victim's team, the rest its negative, which takeskull reads
        // as collectable by that team alone. The yaws share out a full turn from a random start: 3
        // skulls from 200 get 200, 320 and 440, not wrapped at 360.
        const skullstate *s = addskull(i ? -t : t, st.position, base + i * 360 / n, record->number);
        encint(p, s->skullid);
        encint(p, s->skullteam);
        encint(p, s->yaw);
    }
    encint(p, -1);
    sendbuiltpacket(packet, p);
    // Cleared last because the number of skulls to drop was read from it; after a penalty death
    // the carried ones are simply lost.
    st.skulls = 0;
}

void collectrules::ondeath(clientrecord *victim, clientrecord *actor)
{
    // A suicide reported with the victim as its own actor counts here as well in team modes, as
    // the two team names are equal.
    const bool teamkill = actor && (modeflags(servergamemode) & M_TEAM) && !strcmp(actor->teamname, victim->teamname);
    dropskulls(victim, !actor || teamkill);
}

void collectrules::onleavegame(clientrecord *record, bool disconnecting)
{
    record->state.skulls = 0;
    if(!disconnecting)
        return;
    const int t = ruleteamindex(record->teamname);
    int sides[2] = {0, 0};
    dynarray<int32_t> expired;
    for(int i = skulllist.count - 1; i >= 0; i--)
    {
        skullstate &s = skulllist[i];
        // The client number can be given to a newcomer, whose own cap in dropskulls would then
        // include these skulls. INT32_MIN matches neither a client number nor the ~b of a base.
        if(s.skulldropper == record->number)
            s.skulldropper = INT32_MIN;
        if(s.skulldropper != INT32_MIN)
            continue;
        // Skulls of players who left earlier are counted too, not just this one's. The limit is 15
        // for the leaver's team and 15 for everything else together, so a sixteenth on either side
        // is expired.
        if(++sides[s.skullteam == t ? 0 : 1] > 15)
        {
            dynarrayadd(expired, s.skullid);
            skulllist[i] = skulllist.last();
            skulllist.count--;
        }
    }
    if(!expired.empty())
    {
        ENetPacket *packet = enet_packet_create(nullptr, 64, ENET_PACKET_FLAG_RELIABLE);
        packetbuffer p = makepacketbuffer(packet, 64);
        encint(p, msg_skullsexpired);
        for(int32_t id : expired)
            encint(p, id);
        encint(p, -1);
        sendbuiltpacket(packet, p);
    }
    dynarrayfree(expired);
}

bool collectrules::mayspawn(clientrecord *record, bool connecting)
{
    if(connecting || !record->state.deathtime)
        return true;
    // A wait of 5 seconds: after a death at 60000 the sum has to reach 65000.
    return mapmillis + framemillis - record->state.deathtime > 4999;
}

bool collectrules::maychangeteam(clientrecord *, const char *, const char *newteam)
{
    return ruleteamindex(newteam) != 0;
}

// ---- skulls taken, banked and stolen --------------------------------------------------

void collectrules::takeskull(clientrecord *record, int id)
{
    if(basesunknown || record->state.lifestate != CS_ALIVE || !record->teamname[0])
        return;
    int index = -1;
    for(int i = 0; i < skulllist.count; i++)
        if(skulllist[i].skullid == id)
        {
            index = i;
            break;
        }
    if(index < 0)
        return;
    const int u = ruleteamindex(record->teamname), s = skulllist[index].skullteam;
    // For a player of team 1 this lets through 2, an enemy's own skull, and -1, one its team
    // collects back. It refuses 1 and -2.
    if(s == u || (s <= 0 && s != -u))
        return;
    // A player who already carries 5 still uses up the skull; just the count stays where it is.
    if(record->state.skulls < MAXSKULLS)
        record->state.skulls++;
    // Every client removes the skull it hears taken; kept here it could be
    // taken again, by a second report or by a player who joins and is shown it.
    skulllist[index] = skulllist.last();
    skulllist.count--;
    sendmessage(-1, 1, "ri4", msg_skulltaken, record->number, id, record->state.skulls);
}

void collectrules::bankskulls(clientrecord *record, int baseindex)
{
    // the result stands once the game is over
    if(basesunknown || mapmillis >= maptimelimit || baseindex < 0 || baseindex >= bases.count ||
       record->state.lifestate != CS_ALIVE || !record->teamname[0])
        return;
    collectbase &b = bases[baseindex];
    const int team = ruleteamindex(record->teamname);
    // The team of a base sent by a client is stored unchecked, so it is tested here before it
    // serves as an index into teamskullscores below.
    if((b.baseteam != 1 && b.baseteam != 2) || b.baseteam == team)
        return;
    playergamestate &st = record->state;
    if(st.skulls >= 1)
    {
        const int c = st.skulls;
        // Banking also starts the 5 second wait before anybody can steal from this base.
        b.laststeal = mapmillis;
        st.flags += c;
        int score = 0;
        if(team)
            score = teamskullscores[team - 1] += c;
        sendmessage(-1, 1, "ri7", msg_skullsbanked, record->number, baseindex, c, team, score, st.flags);
        st.skulls = 0;
        // Checked after the message, so clients hear the final score first. The total may pass the
        // goal: 48 points and 3 skulls give 51.
        if(score >= 50)
            endgamenow();
        return;
    }
    int32_t &robbed = teamskullscores[b.baseteam - 1];
    // After a bank or steal at 20000 the next steal is possible from 25000. A team without points
    // has nothing to steal, which keeps its score from going below zero here.
    if(b.laststeal + 4999 >= mapmillis || robbed <= 0)
        return;
    int stolen = 0;
    // Loose skulls from this base are recognised by their dropper, ~baseindex: -1 for base 0, -3
    // for base 2. Being negative, it cannot be mistaken for a client number. At most 5 may lie
    // around per base.
    for(const skullstate &s : skulllist)
        stolen += s.skulldropper == ~baseindex;
    if(stolen > 4)
        return;
    b.laststeal = mapmillis;
    robbed--;
    const skullstate *s = addskull(team, b.baseposition, ruledraw(360), ~baseindex);
    sendmessage(-1, 1, "ri9i3", msg_skullsstolen, record->number, team, baseindex, b.baseteam, robbed,
                wiresixteenths(b.baseposition[0]), wiresixteenths(b.baseposition[1]), wiresixteenths(b.baseposition[2]),
                s->skullid, s->yaw, -1);
}

// ---- the course of a game -------------------------------------------------------------

void collectrules::writemodewelcome(clientrecord *, packetbuffer &p, bool)
{
    encint(p, msg_skullsetup);
    encint(p, teamskullscores[0]);
    encint(p, teamskullscores[1]);
    encint(p, skulllist.count);
    for(const skullstate &s : skulllist)
    {
        encint(p, s.skullid);
        encint(p, s.skullteam);
        encint(p, s.yaw);
        encposition(p, s.skullposition);
    }
    // The carriers follow as pairs of number and count without a length in front, so the -1 after
    // them marks the end.
    for(const clientrecord *r : clientlist)
        if(r->state.lifestate == CS_ALIVE && r->state.skulls > 0)
        {
            encint(p, r->number);
            encint(p, r->state.skulls);
        }
    encint(p, -1);
}

void collectrules::updatemode()
{
    if(mapmillis >= maptimelimit || basesunknown)
        return;
    dynarray<int32_t> expired;
    // A skull dropped at gamemillis 30000 goes at the first update from 40000 on. The backward
    // walk allows the swap with the last entry, as in dropskulls.
    for(int i = skulllist.count - 1; i >= 0; i--)
        if(gamemillis - skulllist[i].droptime > 9999)
        {
            dynarrayadd(expired, skulllist[i].skullid);
            skulllist[i] = skulllist.last();
            skulllist.count--;
        }
    if(!expired.empty())
        sendmessage(-1, 1, "rivi", msg_skullsexpired, expired.count, expired.buf, -1);
    dynarrayfree(expired);
}

void collectrules::setupmode()
{
    reset(true);
    // Leaving here keeps basesunknown set, so the bases can still come from a client. Once
    // entities are there, the map decides, even if it has no matching flag.
    if(itemsunknown || servermapentities.empty())
        return;
    for(const mapentity &e : servermapentities)
        if(e.type == ENT_FLAG && (e.attr2 == 1 || e.attr2 == 2) && bases.count < MAXSKULLBASES)
        {
            collectbase *b = dynarrayaddzero(bases);
            b->baseid = bases.count - 1;
            b->baseteam = e.attr2;
            memcpy(b->baseposition, e.o, sizeof(b->baseposition));
        }
    basesunknown = false;
}

void collectrules::parseskullbases(bytebuffer &p, bool commit)
{
    const int n = decint(p);
    for(int i = 0; i < n; i++)
    {
        int32_t team;
        float o[3];
        if(!readsetupentry(p, team, o))
            break;
        // Unwanted entries are skipped rather than ending the loop, so that they are still read
        // out of the buffer and whatever follows the message is found in its place.
        if(!commit || !basesunknown || i >= MAXSKULLBASES)
            continue;
        collectbase *b = dynarrayaddzero(bases);
        b->baseid = bases.count - 1;
        b->baseteam = team;
        memcpy(b->baseposition, o, sizeof(b->baseposition));
    }
    // Cleared only after the loop, whose entries are stored on condition that it is still set.
    if(commit && basesunknown)
        basesunknown = false;
}
