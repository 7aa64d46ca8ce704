// Running the queued player actions: shots, explosions, suicides and pickups, with the damage, deaths and team kills they cause.
#include "game/rules/playeractions.h"

#include <cmath>
#include <cstring>

#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/gametables.h"
#include "game/rules/moderules.h"
#include "game/rules/positioncode.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"

// Runs the actions waiting in a client record's queue and settles what they do to health, ammo,
// scores and teams. flushactions works from the front of the queue, and a timedaction stamped
// later than the given time stops it, so whatever stands behind waits too. Shots and explosions
// test the client's claims against the server's own state and hand each accepted hit to
// dealdamage, while a suicide action goes through suicide. Both ways of dying score the death,
// announce it and let the active mode rules react before the record is marked dead.
bool teamkillschanged = false;
// Holds at most one entry per address, since countteamkill adds to an existing entry before it
// appends a new one.
dynarray<teamkillcount> teamkillcounts;

enum
{
    // how long after its death a player's last shots still count
    DEATHGRACE = 300,
    QUADFACTOR = 4
};

// ---- the queue ----------------------------------------------------------------------------

bool timedaction::flush(clientrecord *record, int32_t time)
{
    // False keeps the action at the head of the queue for a later flush.
    if(millis > time)
        return false;
    // an action older than the last one run comes too late
    if(millis >= record->lastactiontime)
    {
        // An equal stamp still passes the test above, so two actions of the same millisecond both
        // run.
        record->lastactiontime = millis;
        process(record);
    }
    // A late action also reports true, which makes flushactions remove it although it was not run.
    return true;
}

void flushactions(clientrecord *record, int32_t millis)
{
    while(record->actions.count > 0)
    {
        gameaction *action = record->actions[0];
        if(!action->flush(record, millis))
            break;
        // The action leaves the queue only after it has run, and it is deleted last because the
        // queue owns it.
        dynarrayremove(record->actions, 0);
        delete action;
    }
}

void cleartimedactions(clientrecord *record)
{
    // The survivors slide to the front in their old order. A queue of shot, explosion, shot ends
    // with the explosion in slot 0 and a count of 1.
    int kept = 0;
    for(int i = 0; i < record->actions.count; i++)
    {
        gameaction *action = record->actions[i];
        if(action->keepable())
            record->actions[kept++] = action;
        else
            delete action;
    }
    record->actions.count = kept;
    record->timesynced = false;
}

void dropoldestaction(clientrecord *record)
{
    if(record->actions.count > 0)
        delete dynarrayremove(record->actions, 0);
}

bool aliveforactions(const clientrecord *record)
{
    const playergamestate &s = record->state;
    // The grace is measured on the server's map clock, not on the action's stamp: a death at 5000
    // lets actions run up to and including 5300.
    return s.lifestate == CS_ALIVE || (s.lifestate == CS_DEAD && mapmillis - s.deathtime <= DEATHGRACE);
}

static int32_t quadfactor(const clientrecord *record)
{
    return record->state.quadtime ? QUADFACTOR : 1;
}

// Outside team modes nobody is a teammate, even when the team names are equal.
static bool sameteam(const clientrecord *a, const clientrecord *b)
{
    return (modeflags(servergamemode) & M_TEAM) && !strcmp(a->teamname, b->teamname);
}

// A hit counts on a live target in the life the client saw.
static clientrecord *hittarget(const hitrecord &hit)
{
    clientrecord *target = findclient(hit.target);
    // The life sequence voids a hit aimed at a life the target has since lost, even if it is alive
    // again.
    if(!target || target->state.lifestate != CS_ALIVE || target->state.lifesequence != hit.lifesequence)
        return nullptr;
    return target;
}

// ---- shots and explosions --------------------------------------------------------------------

void shotaction::process(clientrecord *shooter)
{
    playergamestate &s = shooter->state;
    // The reload wait compares client stamps, so network delay does not shorten or stretch it.
    // After a shot at 1000 with a wait of 500, a stamp of 1499 is refused and 1500 passes.
    if(!aliveforactions(shooter) || millis - s.lastshottime < s.gunwait)
        return;
    // The bounds test comes first because gun indexes both the ammo array and the weapon table.
    if(gun < GUN_FIST || gun > GUN_PISTOL || s.ammo[gun] < 1)
        return;
    const weaponspec &w = weapontable[gun];
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    const float dz = to[2] - from[2];
    // A range of 0 means no limit; otherwise one unit of slack is allowed.
    if(w.range && sqrtf(dx * dx + dy * dy + dz * dz) > float(w.range + 1))
        return;
    if(gun != GUN_FIST)
        s.ammo[gun]--;
    s.lastshottime = millis;
    s.gunwait = w.shotdelay;
    sendmessage(-1, 1, "rii9x", msg_shoteffect, shooter->number, gun, id, wiresixteenths(from[0]),
                wiresixteenths(from[1]), wiresixteenths(from[2]), wiresixteenths(to[0]), wiresixteenths(to[1]),
                wiresixteenths(to[2]), shooter->ownernumber);
    // This is the most the shot could do, added whether or not anything is hit.
    s.shotdamage += w.damage * quadfactor(shooter) * w.rays;
    if(gun == GUN_ROCKET)
    {
        // The missile is remembered by id and hurts nobody yet. The damage comes from a later
        // explodeaction naming that id, and the hits listed with this shot are ignored.
        addprojectile(s.rockets, id);
        return;
    }
    if(gun == GUN_GRENADE)
    {
        addprojectile(s.grenades, id);
        return;
    }
    // wide: a hit may claim any number of rays, and the count must not wrap
    int64_t totalrays = 0;
    for(int i = 0; i < hitcount; i++)
    {
        const hitrecord &hit = hits[i];
        // Looked up afresh for each hit, so once an earlier hit has killed the target, its later
        // entries are skipped and use up no rays.
        clientrecord *target = hittarget(hit);
        if(!target || hit.rays < 1 || (w.range && hit.distance > float(w.range + 1)))
            continue;
        // With 20 rays, claims of 12, 10 and 5 deal only the 12: the total goes to 22 and then 27,
        // and a refused claim still counts.
        totalrays += hit.rays;
        // a list claiming more rays than the weapon has counts only the first
        if(totalrays <= w.rays)
            dealdamage(target, shooter, hit.rays * w.damage * quadfactor(shooter), gun, hit.direction);
    }
}

void explodeaction::process(clientrecord *thrower)
{
    playergamestate &s = thrower->state;
    if(gun == GUN_ROCKET)
    {
        // Only a missile recorded by shotaction can explode, and taking it off the list keeps it
        // from exploding twice.
        if(!removeprojectile(s.rockets, projectile))
            return;
    }
    else if(gun == GUN_GRENADE)
    {
        if(!removeprojectile(s.grenades, projectile))
            return;
    }
    else
        return;
    sendmessage(-1, 1, "ri4x", msg_blasteffect, thrower->number, gun, projectile, thrower->ownernumber);
    const weaponspec &w = weapontable[gun];
    for(int i = 0; i < hitcount; i++)
    {
        const hitrecord &hit = hits[i];
        clientrecord *target = hittarget(hit);
        // The negated comparison also rejects a distance that is not a number.
        if(!target || !(hit.distance >= 0) || hit.distance > float(w.blastradius))
            continue;
        bool seen = false;
        // One blast hurts a target once. Any earlier entry naming it counts, including one that
        // was itself skipped.
        for(int j = 0; j < i && !seen; j++)
            seen = hits[j].target == hit.target;
        if(seen)
            continue;
        // Damage falls in a line to about a third at the rim. With damage 120 and radius 40, a
        // distance of 30 gives 120 * (1 - 20 / 40) = 60, or 30 to the thrower itself.
        int32_t damage = int32_t(float(w.damage * quadfactor(thrower)) * (1 - hit.distance / 1.5f / float(w.blastradius)));
        if(target == thrower)
            damage /= 2;
        dealdamage(target, thrower, damage, gun, hit.direction);
    }
}

void suicideaction::process(clientrecord *record)
{
    if(record->state.lifestate == CS_ALIVE)
        suicide(record);
}

void pickupaction::process(clientrecord *record)
{
    const bool localonly = modevalid(servergamemode) && (modeflags(servergamemode) & M_LOCAL);
    // The life test applies only in a valid mode that is not local.
    if(modevalid(servergamemode) && !localonly && !aliveforactions(record))
        return;
    pickupitem(item, record->number);
}

// ---- damage and deaths ----------------------------------------------------------------------

static int32_t addteamfrags(const clientrecord *actor, int32_t v)
{
    // The result goes out in the death message, where 0 also stands for no team score.
    if(!(modeflags(servergamemode) & M_TEAM))
        return 0;
    for(teamscoreentry &entry : teamscoretable)
        if(!strcmp(entry.name, actor->teamname))
        {
            entry.frags += v;
            return entry.frags;
        }
    return 0;
}

static int killvalueof(clientrecord *target, clientrecord *actor)
{
    return activemoderules ? activemoderules->killvalue(target, actor) : standardkillvalue(target, actor);
}

// Weighs a kill by the odds. In a team mode the actor counts among the friends, so a kill worth 1
// with 3 friends and 2 others adds 1.5. The divisor is at least 1, and kills worth nothing or less
// are left out.
static void addeffectiveness(clientrecord *actor, int32_t v)
{
    if(v <= 0)
        return;
    if(modeflags(servergamemode) & M_TEAM)
    {
        int friends = 0;
        int others = 0;
        for(const clientrecord *r : clientlist)
            (strcmp(r->teamname, actor->teamname) ? others : friends)++;
        actor->state.effectiveness += float(v) * float(friends) / float(others > 1 ? others : 1);
    }
    else
    {
        const int others = clientlist.count - 1;
        actor->state.effectiveness += float(v) / float(others > 1 ? others : 1);
    }
}

// Expects a live target, as hittarget ensures; a second call on a dead one would score another
// death.
void dealdamage(clientrecord *target, clientrecord *actor, int32_t damage, int32_t gun, const float *direction)
{
    playergamestate &ts = target->state;
    // Each armour type adds 25 percent to the share: type 1 takes half. Of 30 damage it would
    // absorb 15, but with 10 armour left it absorbs 10 and health loses 20.
    int32_t absorbed = damage * (ts.armourtype * 25 + 25) / 100;
    if(absorbed > ts.armour)
        absorbed = ts.armour;
    ts.armour -= absorbed;
    ts.health -= damage - absorbed;
    bool pushed = target == actor;
    if(target != actor && !sameteam(target, actor))
        actor->state.damagedealt += damage;
    sendmessage(-1, 1, "ri6", msg_damage, target->number, actor->number, damage, ts.armour, ts.health);
    if(target != actor)
    {
        const float len = sqrtf(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
        if(len != 0)
        {
            float v[3] = {direction[0], direction[1], direction[2]};
            // The push is scaled to length 100 before it is cut to integers: (0, 3, 4) goes out as
            // (0, 60, 80). A nearly zero vector stays as it is, which avoids dividing by a tiny
            // length.
            if(len > 1e-6f)
                for(float &c : v)
                    c *= 100 / len;
            // a target that died is seen flying by everybody
            const int to = ts.health <= 0 ? -1 : target->ownernumber;
            sendmessage(to, 1, "ri7", msg_knockback, target->number, gun, damage, int(v[0]), int(v[1]), int(v[2]));
            pushed = true;
        }
    }
    if(pushed)
        notepush(target);
    if(ts.health > 0)
        return;
    ts.deaths++;
    const int v = killvalueof(target, actor);
    // The frags are added before the death message, which carries the new totals.
    actor->state.frags += v;
    addeffectiveness(actor, v);
    const int32_t teamscore = addteamfrags(actor, v);
    sendmessage(-1, 1, "ri5", msg_death, target->number, actor->number, actor->state.frags, teamscore);
    target->positionbuffer.count = 0;
    // The rules are called while the target still has its old life state and death time.
    if(activemoderules)
        activemoderules->ondeath(target, actor);
    ts.lifestate = CS_DEAD;
    ts.deathtime = mapmillis;
    if(target != actor && sameteam(target, actor))
    {
        actor->state.teamkills++;
        countteamkill(actor, target, 1);
    }
    ts.deadflushtime = ts.deathtime + DEATHGRACE;
}

void suicide(clientrecord *record)
{
    playergamestate &s = record->state;
    // Without mode rules a suicide costs one frag.
    const int v = activemoderules ? activemoderules->killvalue(record, record) : -1;
    s.frags += v;
    s.deaths++;
    const int32_t teamscore = addteamfrags(record, v);
    sendmessage(-1, 1, "ri5", msg_death, record->number, record->number, s.frags, teamscore);
    record->positionbuffer.count = 0;
    // A null actor marks a suicide for the rules, whereas dealdamage passes the actor even when it
    // is the target.
    if(activemoderules)
        activemoderules->ondeath(record, nullptr);
    s.lifestate = CS_DEAD;
    s.deathtime = mapmillis;
    respawnreset(s);
}

void countteamkill(clientrecord *actor, clientrecord *victim, int32_t n)
{
    if(!modevalid(servergamemode) || !modetimed(servergamemode))
        return;
    // Bots on either side, local players and holders of a privilege are exempt.
    if(actor->state.aitype != 0 || actor->local || actor->privilege > PRIV_NONE || victim->state.aitype != 0)
        return;
    teamkillschanged = true;
    const uint32_t address = clientipaddr(actor->number);
    for(teamkillcount &entry : teamkillcounts)
        if(entry.address == address)
        {
            entry.count += n;
            return;
        }
    const teamkillcount entry = {address, n};
    dynarrayadd(teamkillcounts, entry);
}
