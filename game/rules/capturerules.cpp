// The capture modes' server rules: conversion of bases, base points, stored ammo packs, regeneration at own bases and the end by owning every base.
#include "game/rules/capturerules.h"

#include <cstring>

#include <enet/enet.h>

#include "base/fixedtext.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/mapchange.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"

// Runs base capture: player events change the head counts of the bases at once, and a step per
// second of map time in updatemode turns those counts into conversion, points, ammo packs or
// healing. The hooks for entering, leaving, moving, spawning, dying and changing team all reduce
// to movebases, which compares where a member was with where he is now. The flag basesunknown
// holds those hooks back until setupmode or parsebases has filled the list and announcebases has
// cleared it. The counts stay right as long as an arrival is matched by one departure, so a new
// hook must keep that pairing.
capturerules capturemoderules;

// Stands for "in no base" when a player appears or vanishes; the callers also pass its clip flag
// as true, so movebases does not even test the distance.
static const float faraway[3] = {-1e10f, -1e10f, -1e10f};

// The horizontal test compares squares, 4096 being 64 * 64, and so needs no root: offsets of 40
// and 50 give 4100 and are outside.
bool insidebase(const float *baseposition, const float *position)
{
    const float dx = baseposition[0] - position[0], dy = baseposition[1] - position[1];
    const float dz = baseposition[2] - position[2];
    return dx * dx + dy * dy <= 4096 && dz <= 24 && dz >= -24;
}

static bool validbase(const basestate &b)
{
    return b.ammotype >= 1 && b.ammotype <= 6;
}

// Kinds count from 1 and the table from 0, so callers must have passed validbase first; kind 0
// would index before the table.
static const itemspec &ammoitem(int ammotype)
{
    return itemtable[ammotype - 1];
}

capturerules::~capturerules()
{
    dynarrayfree(bases);
    dynarrayfree(basescores);
}

// Known and empty differs from unknown: only while unknown does parsebases accept a client's list.
void capturerules::reset(bool unknown)
{
    bases.count = 0;
    basescores.count = 0;
    basesunknown = unknown;
}

void capturerules::cleanupmode()
{
    reset(true);
}

// With an empty but known list the hooks find nothing to count, and no client's list is taken
// until setupmode marks the bases unknown again.
void capturerules::onnewmap()
{
    reset(false);
}

// ---- moving through bases ------------------------------------------------------------

void capturerules::movebases(const char *team, const float *oldposition, bool oldclip, const float *newposition, bool newclip)
{
    // An empty team name would compare equal to the empty owner or enemy of a neutral base and be
    // counted there. Past the time limit the counts freeze.
    if(!team[0] || mapmillis >= maptimelimit)
        return;
    for(int i = 0; i < bases.count; i++)
    {
        basestate &b = bases[i];
        if(!validbase(b))
            continue;
        // A clipped player is inside nothing, so switching the clip flag while standing still also
        // counts as entering or leaving.
        const bool leave = !oldclip && insidebase(b.baseposition, oldposition);
        const bool enter = !newclip && insidebase(b.baseposition, newposition);
        if(enter && !leave)
        {
            // An arrival is counted as owner, as the first converter or as one more of the
            // converting team. A third team's member is not counted while others convert.
            if(!strcmp(b.owner, team))
                b.owners++;
            else if(!b.enemies)
            {
                // A team that comes back before its progress has decayed to nothing goes on from
                // there; a different team starts again at 0.
                if(strcmp(b.enemy, team))
                {
                    b.converted = 0;
                    copytextsize(b.enemy, team, sizeof(b.enemy));
                }
                b.enemies = 1;
                sendbaseinfo(i);
            }
            else if(!strcmp(b.enemy, team))
                b.enemies++;
        }
        else if(leave && !enter)
        {
            // The tests for more than zero keep the counts from going negative when somebody
            // leaves who was never counted, such as that third team's member.
            if(!strcmp(b.owner, team) && b.owners > 0)
                b.owners--;
            else if(!strcmp(b.enemy, team) && b.enemies > 0)
            {
                // The enemy name stays when the last converter leaves, which lets updatemode wear
                // the progress down instead of dropping it at once.
                if(!--b.enemies)
                    sendbaseinfo(i);
            }
        }
        else if(leave && enter && !b.enemies && strcmp(b.owner, team))
        {
            // the team stands in a base nobody converts: everybody of it inside starts
            for(const clientrecord *r : clientlist)
            {
                // The moving player is counted by this loop too: onmove runs before his new
                // position is stored, and his old one is inside as well.
                if(r->state.lifestate != CS_ALIVE || strcmp(r->teamname, team) || !insidebase(b.baseposition, r->state.position))
                    continue;
                if(!b.enemies)
                {
                    if(strcmp(b.enemy, team))
                    {
                        b.converted = 0;
                        copytextsize(b.enemy, team, sizeof(b.enemy));
                    }
                    b.enemies = 1;
                }
                else if(!strcmp(b.enemy, team))
                    b.enemies++;
            }
            sendbaseinfo(i);
        }
    }
}

void capturerules::onentergame(clientrecord *record)
{
    if(basesunknown || record->state.lifestate != CS_ALIVE || record->gameclip)
        return;
    movebases(record->teamname, faraway, true, record->state.position, false);
}

void capturerules::onleavegame(clientrecord *record, bool)
{
    if(basesunknown || record->state.lifestate != CS_ALIVE || record->gameclip)
        return;
    movebases(record->teamname, record->state.position, false, faraway, true);
}

// readpositionmessage calls this before it overwrites the record's position and clip flag, so the
// old values still describe what was counted.
void capturerules::onmove(clientrecord *record, const float *oldposition, bool oldclip, const float *newposition, bool newclip)
{
    if(basesunknown)
        return;
    movebases(record->teamname, oldposition, oldclip, newposition, newclip);
}

// readspawned has already made the player alive here, so the life state needs no test.
void capturerules::onspawn(clientrecord *record)
{
    if(basesunknown || record->gameclip)
        return;
    movebases(record->teamname, faraway, true, record->state.position, false);
}

void capturerules::ondeath(clientrecord *victim, clientrecord *)
{
    if(basesunknown || victim->gameclip)
        return;
    movebases(victim->teamname, victim->state.position, false, faraway, true);
}

// The player stays in place, so he leaves with the old team before he arrives with the new one.
void capturerules::onchangeteam(clientrecord *record, const char *oldteam, const char *newteam)
{
    if(basesunknown || record->gameclip)
        return;
    movebases(oldteam, record->state.position, false, faraway, true);
    movebases(newteam, faraway, true, record->state.position, false);
}

bool capturerules::mayspawn(clientrecord *record, bool connecting)
{
    if((modeflags(servergamemode) & M_REGEN) || connecting || !record->state.deathtime)
        return true;
    // The wait is five seconds, with the current frame counted in: a death at 10000 and frames of
    // 33 ms allow a spawn from map time 14967. A refused request is not kept, so the client has to
    // ask again.
    return mapmillis + framemillis - record->state.deathtime > 4999;
}

// ---- messages --------------------------------------------------------------------------

void capturerules::sendbaseinfo(int i)
{
    // Packs of a former owner stay in the record while the base is neutral, so they are sent as 0
    // until somebody owns it.
    const basestate &b = bases[i];
    sendmessage(-1, 1, "riissii", msg_basestate, i, b.owner, b.enemy, b.enemy[0] ? b.converted : 0,
                b.owner[0] ? b.storedammo : 0);
}

void capturerules::writemodewelcome(clientrecord *, packetbuffer &p, bool connecting)
{
    // Totals go just to a connecting client; announcebases passes false, as it tells of the bases
    // alone. The -1 stands where a base index goes when points are earned.
    if(connecting)
        for(const teambasepoints &s : basescores)
        {
            encint(p, msg_basepoints);
            encint(p, -1);
            encstring(s.team, p);
            encint(p, s.total);
        }
    encint(p, msg_basesetup);
    encint(p, bases.count);
    for(const basestate &b : bases)
    {
        encint(p, b.ammotype);
        encstring(b.owner, p);
        encstring(b.enemy, p);
        encint(p, b.converted);
        encint(p, b.storedammo);
    }
}

// The bases went from unknown to known: everybody hears them and the live
// players standing in them count.
void capturerules::announcebases()
{
    // This has to come first, since onentergame returns while the bases are unknown. The list is
    // sent before the players are counted, so the state messages that follow refer to bases the
    // clients have heard of.
    basesunknown = false;
    ENetPacket *packet = enet_packet_create(nullptr, 64, ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, 64);
    writemodewelcome(nullptr, p, false);
    sendbuiltpacket(packet, p);
    for(clientrecord *r : clientlist)
        if(r->state.lifestate == CS_ALIVE)
            onentergame(r);
}

// ---- scores -----------------------------------------------------------------------------

teambasepoints *capturerules::pointsof(const char *team, bool make)
{
    for(teambasepoints &s : basescores)
        if(!strcmp(s.team, team))
            return &s;
    if(!make)
        return nullptr;
    teambasepoints *s = dynarrayaddzero(basescores);
    copytextsize(s->team, team, sizeof(s->team));
    return s;
}

int capturerules::teamscoreof(const char *team)
{
    const teambasepoints *s = pointsof(team, false);
    return s ? s->total : 0;
}

void capturerules::listteamscores(dynarray<teamscorepair> &scores)
{
    for(const teambasepoints &s : basescores)
        dynarrayadd(scores, teamscorepair{s.team, s.total});
}

bool capturerules::writeteaminfo(const char *team, packetbuffer &p)
{
    // The number of owned bases goes ahead of their indices, hence the two passes.
    int owned = 0;
    for(const basestate &b : bases)
        owned += !strcmp(b.owner, team);
    encint(p, owned);
    for(int i = 0; i < bases.count; i++)
        if(!strcmp(bases[i].owner, team))
            encint(p, i);
    return true;
}

// ---- the course of a game -------------------------------------------------------------

void capturerules::regenowners(basestate &base, int t)
{
    const itemspec &green = itemtable[ITEM_GREENARMOUR - FIRSTITEM];
    for(clientrecord *r : clientlist)
    {
        playergamestate &s = r->state;
        if(s.lifestate != CS_ALIVE || strcmp(r->teamname, base.owner) || !insidebase(base.baseposition, s.position))
            continue;
        bool changed = false;
        if(s.health < s.maxhealth)
        {
            s.health = s.health + 10 * t < s.maxhealth ? s.health + 10 * t : s.maxhealth;
            changed = true;
        }
        if(s.armourtype == 1)
        {
            if(s.armour < green.max)
            {
                s.armour = s.armour + 10 * t < green.max ? s.armour + 10 * t : green.max;
                changed = true;
            }
        }
        else
        {
            // Any other armour type is replaced, not added to: its points are lost and one second
            // gives 10 of type 1.
            s.armourtype = 1;
            s.armour = 10 * t < 100 ? 10 * t : 100;
            changed = true;
        }
        const itemspec &ammo = ammoitem(base.ammotype);
        int32_t &held = s.ammo[base.ammotype];
        if(held < ammo.max)
        {
            // A fifth of a normal pickup per second, multiplied before the division so that less
            // is lost to rounding: an add of 10 gives 2.
            const int more = held + ammo.add * t * 20 / 100;
            held = more < ammo.max ? more : ammo.max;
            changed = true;
        }
        if(changed)
            sendmessage(-1, 1, "ri6", msg_baseheal, r->number, s.health, s.armour, base.ammotype, held);
    }
}

void capturerules::updatemode()
{
    if(mapmillis >= maptimelimit)
        return;
    // Tested on each call, not just once a second. One neutral valid base prevents the win, and
    // bases without a valid kind are left out.
    const char *winner = nullptr;
    bool allsame = false;
    for(const basestate &b : bases)
    {
        if(!validbase(b))
            continue;
        if(!winner)
        {
            winner = b.owner;
            allsame = b.owner[0] != 0;
        }
        else if(strcmp(winner, b.owner))
            allsame = false;
    }
    if(winner && allsame)
    {
        teambasepoints *s = pointsof(winner, true);
        s->total = 10000;
        sendmessage(-1, 1, "riisi", msg_basepoints, -1, s->team, 10000);
        endgamenow();
        return;
    }

    // Counts the second boundaries this frame crossed: at 12010 after a frame of 33 ms it is 12 -
    // 11 = 1, at 12050 it is 0. The steps below thus do not depend on the frame rate.
    const int t = mapmillis / 1000 - (mapmillis - framemillis) / 1000;
    if(t < 1)
        return;
    const bool regen = (modeflags(servergamemode) & M_REGEN) != 0;
    for(int i = 0; i < bases.count; i++)
    {
        basestate &b = bases[i];
        if(!validbase(b))
            continue;
        if(b.enemy[0])
        {
            // With both sides inside, the progress stands still.
            if(b.owners > 0 && b.enemies > 0)
            {
                sendbaseinfo(i);
                continue;
            }
            // One converter makes 2 units a second, two make 3. With no converter left the
            // progress falls by 2, or by 3 with one owner inside.
            const int units = b.enemies > 0 ? b.enemies * t + 1 : -((b.owners + 1) * t) - 1;
            b.converted += units;
            if(units < 0)
            {
                if(b.converted <= 0)
                {
                    b.enemy[0] = '\0';
                    b.enemies = 0;
                    b.converted = 0;
                }
            }
            else if(b.owner[0])
            {
                // An owned base first turns neutral and is then captured: a lone converter needs
                // 14 seconds to reach 28 and 7 more to reach 14. The enemy stays set between the
                // two stages.
                if(b.converted > 27)
                {
                    b.owner[0] = '\0';
                    b.converted = 0;
                }
            }
            else if(b.converted > 13)
            {
                copytextsize(b.owner, b.enemy, sizeof(b.owner));
                b.storedammo = 0;
                b.capturetime = 0;
                // The converters inside become the owners inside, so that their later leaving is
                // taken from the right count.
                b.owners = b.enemies;
                b.enemy[0] = '\0';
                b.enemies = 0;
                b.converted = 0;
            }
            sendbaseinfo(i);
        }
        else if(b.owner[0])
        {
            // Reached only with no enemy set, so a base under conversion earns nothing. Capture
            // sets the time to 0, so the -1 of a fresh base is never counted on from.
            b.capturetime += t;
            // One point for each tenth second passed: going from 9 to 10 gives 1 - 0. The packs
            // below work the same way with 15.
            const int points = b.capturetime / 10 - (b.capturetime - t) / 10;
            if(points)
            {
                teambasepoints *s = pointsof(b.owner, true);
                s->total += points;
                sendmessage(-1, 1, "riisi", msg_basepoints, i, s->team, s->total);
            }
            if(regen)
                regenowners(b, t);
            else
            {
                const int packs = b.capturetime / 15 - (b.capturetime - t) / 15;
                if(packs && b.storedammo <= 4)
                {
                    b.storedammo = b.storedammo + packs < 5 ? b.storedammo + packs : 5;
                    sendbaseinfo(i);
                }
            }
        }
    }
}

void capturerules::takebaseammo(clientrecord *record)
{
    playergamestate &s = record->state;
    // An empty team name is refused because it would match the owner of a neutral base.
    if((modeflags(servergamemode) & M_NOITEMS) || basesunknown || s.lifestate != CS_ALIVE || !record->teamname[0])
        return;
    for(int i = 0; i < bases.count; i++)
    {
        basestate &b = bases[i];
        if(!validbase(b) || !insidebase(b.baseposition, s.position) || strcmp(b.owner, record->teamname))
            continue;
        const itemspec &ammo = ammoitem(b.ammotype);
        // A base that cannot help is passed over, so where own bases overlap a later one may still
        // serve. One request takes one pack at most.
        if(s.ammo[b.ammotype] >= ammo.max || b.storedammo <= 0)
            continue;
        b.storedammo--;
        sendbaseinfo(i);
        sendmessage(-1, 1, "riii", msg_ammorefill, record->number, b.ammotype);
        const int more = s.ammo[b.ammotype] + ammo.add;
        s.ammo[b.ammotype] = more < ammo.max ? more : ammo.max;
        return;
    }
}

// ---- setting the bases up --------------------------------------------------------------

// A base with the ammo its map attribute asks for: a fixed kind, a random one,
// or (negative) a group whose bases share one kind, chosen among the kinds
// the fewest earlier groups use.
void capturerules::addbase(int32_t ammo, const float *position)
{
    if(bases.count >= MAXBASES)
        return;
    basestate b;
    memset(&b, 0, sizeof(b));
    memcpy(b.baseposition, position, sizeof(b.baseposition));
    b.capturetime = -1;
    // A fixed kind is kept as given; one above 6 makes a base that keeps its index but that
    // validbase rejects.
    if(ammo > 0)
        b.ammotype = ammo;
    else if(ammo == 0)
        b.ammotype = 1 + ruledraw(5);
    else
    {
        b.ammogroup = ammo;
        for(const basestate &earlier : bases)
            if(earlier.ammogroup == ammo)
            {
                b.ammotype = earlier.ammotype;
                break;
            }
        if(!b.ammotype)
        {
            int uses[6] = {0, 0, 0, 0, 0, 0};
            for(int i = 0; i < bases.count; i++)
            {
                const basestate &g = bases[i];
                // Keeps the index within uses, whose slot 0 is unused, and skips bases outside a
                // group.
                if(!g.ammogroup || g.ammotype < 1 || g.ammotype > 5)
                    continue;
                bool first = true;
                for(int j = 0; j < i && first; j++)
                    first = bases[j].ammogroup != g.ammogroup;
                // A group counts once, through its first base, however many bases it has.
                if(first)
                    uses[g.ammotype]++;
            }
            int fewest = uses[1];
            for(int k = 2; k <= 5; k++)
                if(uses[k] < fewest)
                    fewest = uses[k];
            int candidates[5], n = 0;
            for(int k = 1; k <= 5; k++)
                if(uses[k] == fewest)
                    candidates[n++] = k;
            // If one earlier group has kind 2, the kinds 1, 3, 4 and 5 are drawn from. At least
            // one kind has the fewest uses, so n is never 0.
            b.ammotype = candidates[ruledraw(n)];
        }
    }
    dynarrayadd(bases, b);
}

void capturerules::setupmode()
{
    reset(true);
    // The bases stay unknown here, which leaves them to the first accepted client list.
    if(itemsunknown || servermapentities.empty())
        return;
    for(const mapentity &e : servermapentities)
        if(e.type == ENT_BASE && bases.count < MAXBASES)
            addbase(e.attr1, e.o);
    announcebases();
}

void capturerules::parsebases(bytebuffer &p, bool commit)
{
    const int n = decint(p);
    for(int i = 0; i < n; i++)
    {
        int32_t ammo;
        float o[3];
        if(!readsetupentry(p, ammo, o))
            break;
        // Entries that are not wanted are still read, so the rest of the packet is parsed from the
        // right place.
        if(!commit || !basesunknown)
            continue;
        if(ammo == 0 || ammo > 6)
            ammo = 0;
        addbase(ammo, o);
    }
    // The flag stays set through the loop and is cleared by announcebases, so one list is taken
    // whole and later ones are ignored.
    if(commit && basesunknown)
        announcebases();
}
