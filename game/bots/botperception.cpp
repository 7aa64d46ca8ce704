// A bot's senses and wishes: whom it may attack and sees, where it aims, choosing and reacting to enemies, the goal routing operations and the item and team-mate interests.
#include "game/bots/botai.h"

#include <cmath>
#include <cstring>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/raycast.h"
#include "engine/world/entities.h"
#include "engine/world/entqueries.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/modeview.h"
#include "game/player.h"
#include "game/rules/gametables.h"
#include "game/weapons.h"

// Sections: helpers, perception and geometry, goals, enemies, routing,
// interests.

// ---- state: scratch lists for the whole run, emptied at each use ---------------------------

static dynarray<botinterest> foundinterests;
// Candidates refused during one enemy search. Each refusal adds one, so the search moves on to the
// next nearest instead of picking the same player again.
static dynarray<gameplayer *> excludedenemies;
// Refilled by each botswithgoal call made from botreacttohit and botpickinterest, so its contents
// hold only until the next such call.
static dynarray<int> goalmatches;
static dynarray<int32_t> wandercandidates;
static dynarray<int32_t> nearbyitems;
// Receives the blocking point of line-of-sight tests nobody reads.
static float scratchpoint[3];

// ---- helpers -------------------------------------------------------------------------------

static int rnd(int n)
{
    // Only the low 24 bits of the draw are used, so n should stay below 16777216 for every result
    // to be reachable. Zero or negative n gives 0 and avoids a modulo by zero.
    return n > 0 ? int((mtnext() & 0xffffff) % uint32_t(n)) : 0;
}

static bool validwaypoint(int n)
{
    // Index 0 is refused along with negatives and anything past the end, so a player whose last
    // waypoint is 0 counts as off the network.
    return n >= 1 && n < waypoints.count;
}

static bool teammates(const gameplayer *a, const gameplayer *b)
{
    // Equal team names mean something only in team modes; elsewhere this is false even for a
    // player compared with itself. The mode is checked before its flags are looked up.
    return modevalid(gamemode) && (modeflags(gamemode) & M_TEAM) && !strcmp(a->team, b->team);
}

static bool teammodeon()
{
    return modevalid(gamemode) && (modeflags(gamemode) & M_TEAM);
}

float squaredist(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

void feetof(const gameplayer *d, float *feet)
{
    feet[0] = d->origin[0];
    feet[1] = d->origin[1];
    feet[2] = d->origin[2] - d->eyelevel;
}

// Returns the top of the goal stack, first pushing an entry if there is none, so even a mere query
// can change the stack. The pointer goes stale as soon as the stack grows.
static botgoal *currentgoal(botinfo *b)
{
    if(b->goalstack.count == 0)
        pushwaitgoal(b);
    return &b->goalstack[b->goalstack.count - 1];
}

// Setting a goal may grow the stack and move it: callers that keep using
// their goal afterwards find it again by its slot (-1 when it is not on
// the stack).
static int goalslot(const botinfo *b, const botgoal *g)
{
    return g >= b->goalstack.buf && g < b->goalstack.buf + b->goalstack.count ? int(g - b->goalstack.buf) : -1;
}

static botgoal *goalatslot(botinfo *b, int slot, botgoal *fallback)
{
    return slot >= 0 && slot < b->goalstack.count ? &b->goalstack[slot] : fallback;
}

static bool routeendsat(const botinfo *b, int node)
{
    // Routes are stored destination first, so the end node is route[0]. A route of one node does
    // not count as leading anywhere.
    return b->route.count > 1 && b->route[0] == node;
}

static bool searchroute(gameplayer *bot, int to, int routemode)
{
    // Searches from the bot's last waypoint and hands the bot's own route list over for the
    // result. The start is not checked here: callers test it with validwaypoint first.
    return findroute(bot, bot->lastwaypoint, to, bot->botrecord->route, botavoid, routemode);
}

static bool isrecentnode(const botinfo *b, int node)
{
    for(int32_t n : b->recentnodes)
        if(n == node)
            return true;
    return false;
}

// Listed in the avoid set under an owner other than d.
static bool avoidedbyother(const avoidset &set, const dynent *d, int node)
{
    // All entries share one flat index list, and each knows only how many indices it owns, so the
    // start is a running sum. With counts 2 and 3 the entries cover 0 to 1 and 2 to 4. Skipped
    // entries must advance it too.
    int at = 0;
    for(const avoidentry &e : set.entries)
    {
        const int end = at + e.indexcount;
        if(e.blocker != d)
            for(int i = at; i < end && i < set.indices.count; i++)
                if(set.indices[i] == node)
                    return true;
        at = end;
    }
    return false;
}

static bool goodgun(const gameplayer *d)
{
    return d->ammo[GUN_CHAINGUN] > 0 || d->ammo[GUN_GRENADE] > 5;
}

static void markenemy(botinfo *b, const gameplayer *e)
{
    // Marking the same enemy again leaves both times alone, so they tell when this enemy was first
    // taken, not when it was last confirmed.
    if(b->enemy == e->clientnum)
        return;
    b->enemy = e->clientnum;
    b->enemyseenmillis = b->enemysincemillis = gamemillis;
}

static const liveentity *itementity(int index)
{
    dynarray<liveentity *> &ents = gameentities();
    // Bad indices and empty slots give null, as do entities outside the item types, so callers can
    // pass a stored goal target without checking it first.
    if(index < 0 || index >= ents.count || !ents[index])
        return nullptr;
    const liveentity *e = ents[index];
    return e->type >= FIRSTITEM && e->type <= LASTITEM ? e : nullptr;
}

// ---- perception and geometry -------------------------------------------------------------

bool botfoe(const gameplayer *b, const gameplayer *e)
{
    // The two sides are tested differently: the bot merely must not be dead, while the target must
    // be fully alive. During intermission nobody is a foe.
    return e && b && e != b && b->lifestate != lifedead && !intermission && e->lifestate == lifealive && !teammates(b, e);
}

static float angledifference(float a, float b)
{
    // Takes the short way round the circle: 350 and 10 differ by 340, which becomes 20. The result
    // lies between 0 and 180 whatever turns the inputs carry.
    float d = fmodf(fabsf(a - b), 360.0f);
    return d < 360 - d ? d : 360 - d;
}

// Runs the cheap tests first: range, then pitch against lim1, then yaw against lim2, and the world
// trace last. When one of the first three fails, out is left untouched, so read it only after a
// trace has run.
bool botcansee(const float *from, float yaw, float pitch, const float *to, float *out, float maxdist, float lim1, float lim2)
{
    const float dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    const float dist = sqrtf(dx * dx + dy * dy + dz * dz);
    // Written as a negated comparison so that a distance that is not a number is refused as well.
    if(!(dist <= maxdist))
        return false;
    // Coinciding points have no direction, and the division below would be by zero, so the angle
    // tests are skipped.
    if(dist > 0)
    {
        float s = dz / dist;
        // Rounding can push the ratio slightly past 1, where asinf gives no number.
        s = s < -1 ? -1 : (s > 1 ? 1 : s);
        const float p = asinf(s) * degreesperradian;
        if(angledifference(p, pitch) > lim1)
            return false;
        // Yaw 0 looks along positive y, and a target along positive x lies at -90, hence dx comes
        // first and the sign is flipped.
        const float y = -atan2f(dx, dy) * degreesperradian;
        if(angledifference(y, yaw) > lim2)
            return false;
    }
    vec3 hit = makevec3(to[0], to[1], to[2]);
    const bool clear = worldlineofsight(makevec3(from[0], from[1], from[2]), makevec3(to[0], to[1], to[2]), hit);
    if(out)
    {
        out[0] = hit.x;
        out[1] = hit.y;
        out[2] = hit.z;
    }
    return clear;
}

bool botcanseepoint(const gameplayer *bot, const float *to, float *out)
{
    botinfo *b = bot->botrecord;
    // A bot whose top goal is to wait sees nothing, whatever stands in front of it. The view
    // limits below are stored as pitch, yaw and then distance.
    if(!b || bot->lifestate == lifedead || intermission || currentgoal(b)->kind == BOTGOAL_WAIT)
        return false;
    return botcansee(bot->origin, bot->yaw, bot->pitch, to, out, b->viewfield[2], b->viewfield[0], b->viewfield[1]);
}

// How far off a bot aims with each gun, in target radii at skill 1.
static const float aimspread[NUMGUNS] = {1, 10, 50, 5, 20, 1, 100, 10, 10, 10, 1, 1};

void botaimpoint(gameplayer *bot, const gameplayer *target, float *out)
{
    const int gun = bot->activeweapon;
    out[0] = target->origin[0];
    out[1] = target->origin[1];
    out[2] = target->origin[2];
    // The origin is at eye height. Rockets are aimed low, grenades at the eyes, and other guns at
    // the middle of the body: with an eye level of 14 and headroom of 1 the point drops by 6.5.
    if(gun == GUN_ROCKET)
        out[2] += 0.2f * target->headroom - 0.8f * bot->eyelevel;
    else if(gun != GUN_GRENADE)
        out[2] += 0.5f * (target->headroom - target->eyelevel);
    botinfo *b = bot->botrecord;
    // Above skill 100 the exact point is used, with no offset.
    if(!b || bot->skill > 100)
        return;
    // One offset is kept per bot, not per target, and reused until its time is up. Whichever
    // target is asked about first after that sets its size through its radius.
    if(gamemillis >= b->nextaimshift)
    {
        const float f = gun >= 0 && gun < NUMGUNS ? aimspread[gun] : 1;
        const float s = bot->skill > 0 ? float(bot->skill) : 1;
        for(float &o : b->aimoffset)
        {
            // With a factor of 10 and a radius of 4 the spread is 40, so rnd(81) minus 40 gives
            // -40 to 40. At skill 50 that shrinks to at most 0.8 units per axis.
            const float spread = f * target->radius;
            const int n = int(2 * spread);
            o = (float(rnd(n + 1)) - spread) / s;
        }
        // Better bots hold an offset longer: skill 50 gives 600 to 1199 milliseconds, skill 0
        // gives 100 to 199.
        const int t = 10 * bot->skill + 100;
        b->nextaimshift = gamemillis + t + rnd(t);
    }
    for(int k = 0; k < 3; k++)
        out[k] += b->aimoffset[k];
}

float weaponmindist(int gun)
{
    // The nearest useful distance is the blast radius, so a bot keeps out of its own explosion,
    // with a floor of 2 that also covers guns without a table row.
    const weaponspec *w = weaponrow(gun);
    const float r = w ? float(w->blastradius) : 0;
    return r > 2 ? r : 2;
}

float weaponmaxdist(int gun)
{
    const weaponspec *w = weaponrow(gun);
    // a gun outside the table reaches nothing
    return w ? float(w->range) + 4 : 0;
}

bool weaponreaches(int gun, float distsquared)
{
    // Works on squared distances, so callers need no square root. A gun with range 100 and no
    // blast accepts 4 to 10816. An unknown gun has minimum 2 and maximum 0 and so reaches nothing.
    const float lo = weaponmindist(gun), hi = weaponmaxdist(gun);
    return distsquared >= lo * lo && distsquared <= hi * hi;
}

bool botlowhealth(const gameplayer *bot)
{
    if(bot->skill > 100)
        return false;
    // Weaker bots worry earlier. In whole numbers, skill 50 gives a threshold of 15 health and
    // skill 100 gives 2; above 100 a bot is never low.
    return bot->health <= (111 - bot->skill) / 4;
}

// ---- goals ---------------------------------------------------------------------------------

void botsetgoal(gameplayer *bot, int kind, int targetkind, int target)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return;
    botgoal *g = currentgoal(b);
    // The target is left out of the comparison, so switching from pursuing one player to another
    // rewrites the top entry instead of stacking a second pursuit.
    const bool same = g->kind == kind && g->targetkind == targetkind;
    const bool wander = g->kind == BOTGOAL_INTEREST && g->targetkind == BOTTARGET_NODE;
    if(same || wander)
    {
        // the handlers work by the entry's kind, so a wander goal taken
        // over becomes the new kind too
        g->kind = kind;
        g->targetkind = targetkind;
        g->target = target;
        g->startmillis = gamemillis;
        g->idle = 0;
        g->wandering = false;
        return;
    }
    // The old goal stays beneath the new one. Adding may move the stack, so botgoal pointers taken
    // before this call must not be used afterwards.
    const botgoal fresh = {kind, gamemillis, targetkind, target, 0, false};
    dynarrayadd(b->goalstack, fresh);
}

// ---- enemies -------------------------------------------------------------------------------

// Routes to e's waypoint: the route kept when it leads there, else mode 0,
// then (withmode1) mode 1, then the retry from retrymode.
static bool routetoenemy(gameplayer *bot, botgoal *goal, const gameplayer *e, bool withmode1, int retrymode)
{
    botinfo *b = bot->botrecord;
    const int n = e->lastwaypoint;
    if(routeendsat(b, n))
        return true;
    if(searchroute(bot, n, 0) || (withmode1 && searchroute(bot, n, 1)))
    {
        goal->wandering = false;
        return true;
    }
    return botrouteretry(bot, goal, n, false, retrymode);
}

// bottargetenemy for a foe; false only when refused.
static bool takeenemy(gameplayer *bot, botgoal *goal, gameplayer *e, int pursue, bool withmode1, int retrymode)
{
    botinfo *b = bot->botrecord;
    // With pursue 0 the enemy is only marked: neither goal nor route changes.
    if(pursue == 0)
    {
        markenemy(b, e);
        return true;
    }
    // An odd pursue value will not pull a bot off an affinity goal. When there is no pursuit,
    // values 1 and 2 still mark the enemy and succeed, while 3 and up refuse, so that a search can
    // try somebody else.
    if((goal->targetkind == BOTTARGET_AFFINITY && (pursue & 1)) || !validwaypoint(bot->lastwaypoint) ||
       !routetoenemy(bot, goal, e, withmode1, retrymode))
    {
        if(pursue > 2)
            return false;
        markenemy(b, e);
        return true;
    }
    botsetgoal(bot, BOTGOAL_PURSUE, BOTTARGET_PLAYER, e->clientnum);
    markenemy(b, e);
    return true;
}

bool bottargetenemy(gameplayer *bot, botgoal *goal, gameplayer *enemy, int pursue)
{
    if(!bot->botrecord || !botfoe(bot, enemy))
        return false;
    return takeenemy(bot, goal ? goal : currentgoal(bot->botrecord), enemy, pursue, true, 2);
}

static bool excluded(const gameplayer *d)
{
    for(const gameplayer *e : excludedenemies)
        if(e == d)
            return true;
    return false;
}

// Players the bot could take as enemy, as botfindenemy walks them.
static bool enemycandidate(const gameplayer *bot, const gameplayer *p)
{
    return p != bot && p->lifestate == lifealive && !teammates(bot, p);
}

bool botfindenemywithin(gameplayer *bot, botgoal *goal, int pursue, bool any, float maxdist)
{
    if(!bot->botrecord)
        return false;
    if(!goal)
        goal = currentgoal(bot->botrecord);
    // Each round takes the nearest candidate left and stops at the first one accepted. A refusal
    // excludes that player, so the loop ends after at most one round per player.
    excludedenemies.count = 0;
    for(;;)
    {
        gameplayer *candidate = nullptr;
        float best = 0;
        if(bot->lifestate != lifedead && !intermission)
            for(gameplayer *p : players)
            {
                if(!enemycandidate(bot, p) || excluded(p))
                    continue;
                float aim[3];
                botaimpoint(bot, p, aim);
                const float d = squaredist(bot->origin, aim);
                // A maxdist of 0 or less means no limit.
                if(maxdist > 0 && d > maxdist * maxdist)
                    continue;
                if(candidate && d >= best)
                    continue;
                // The sight test traces through the world, so it comes last, after the distance
                // has already beaten the best so far.
                if(any || botcanseepoint(bot, aim, scratchpoint))
                {
                    candidate = p;
                    best = d;
                }
            }
        if(!candidate)
            return false;
        // A refusal happens before takeenemy sets a goal, so the goal pointer is still good for
        // the next round.
        if(takeenemy(bot, goal, candidate, pursue, false, 1))
            return true;
        dynarrayadd(excludedenemies, candidate);
    }
}

bool botfindenemy(gameplayer *bot, botgoal *goal, int pursue, bool any)
{
    return botfindenemywithin(bot, goal, pursue, any, 0);
}

bool bottargetnearest(gameplayer *bot, botgoal *goal, float dist, int pursue)
{
    if(!bot->botrecord || bot->lifestate == lifedead || intermission)
        return false;
    gameplayer *nearest = nullptr;
    float best = 1e16f;
    for(gameplayer *p : players)
    {
        if(!enemycandidate(bot, p))
            continue;
        float aim[3];
        botaimpoint(bot, p, aim);
        const float d = squaredist(bot->origin, aim);
        // Players within dist are noticed even unseen or behind the bot; beyond it they must be in
        // view. With dist 50 an unseen player counts up to a squared distance of 2500.
        if(d < best && (d <= dist * dist || botcanseepoint(bot, aim, scratchpoint)))
        {
            nearest = p;
            best = d;
        }
    }
    return nearest && bottargetenemy(bot, goal, nearest, pursue);
}

void botreacttohit(gameplayer *victim, gameplayer *attacker)
{
    if(!victim || !attacker || intermission)
        return;
    // A victim holding only its fist makes the responder chase the attacker; otherwise the
    // attacker is just marked as enemy.
    const int pursue = victim->activeweapon == GUN_FIST ? 1 : 0;
    if(victim->botrecord && victim->lifestate != lifedead && victim != attacker && attacker->lifestate == lifealive &&
       !teammates(victim, attacker) && bottargetenemy(victim, currentgoal(victim->botrecord), attacker, pursue))
        return;
    // Reached when the victim cannot answer for itself, for instance because it is no bot. It
    // looks for team-mates whose top goal is defending it. Outside team modes the list stays empty
    // and nobody comes to help.
    if(!botswithgoal(goalmatches, victim, BOTGOAL_DEFEND, BOTTARGET_PLAYER, victim->clientnum, true))
        return;
    if(attacker->lifestate != lifealive)
        return;
    for(gameplayer *d : players)
    {
        if(!d->botrecord || d->lifestate == lifedead || d == attacker || teammates(d, attacker) ||
           dynarrayfind(goalmatches, d->clientnum) < 0)
            continue;
        botinfo *b = d->botrecord;
        botgoal *g = currentgoal(b);
        // The route is found before the goal is set, since g may be stale after botsetgoal. If no
        // route exists the defender still marks the attacker, and the return below means only one
        // defender responds.
        if(pursue == 1 && g->targetkind != BOTTARGET_AFFINITY && validwaypoint(d->lastwaypoint) &&
           routetoenemy(d, g, attacker, false, 1))
            botsetgoal(d, BOTGOAL_PURSUE, BOTTARGET_PLAYER, attacker->clientnum);
        markenemy(b, attacker);
        return;
    }
}

// Lists client numbers of living bots, other than d, whose top goal matches; goals deeper in the
// stack are ignored. A negative kind, targetkind or target matches anything. The count is wider:
// it takes in every distinct player that passes the team filter, including d itself, humans and
// the dead.
bool botswithgoal(dynarray<int> &out, const gameplayer *d, int kind, int targetkind, int target, bool teamonly, int *count)
{
    out.count = 0;
    int counted = 0;
    for(int i = 0; i < players.count; i++)
    {
        const gameplayer *p = players[i];
        bool seen = false;
        // A client number already met earlier in the player list is skipped, so no one is counted
        // or listed twice.
        for(int j = 0; j < i && !seen; j++)
            seen = players[j]->clientnum == p->clientnum;
        if(seen)
            continue;
        if(teamonly && d && !(p == d || teammates(p, d)))
            continue;
        counted++;
        if(p == d || !p->botrecord || p->lifestate != lifealive || p->botrecord->goalstack.count == 0)
            continue;
        const botgoal &g = p->botrecord->goalstack[p->botrecord->goalstack.count - 1];
        if((kind >= 0 && g.kind != kind) || (target >= 0 && g.target != target) || (targetkind >= 0 && g.targetkind != targetkind))
            continue;
        dynarrayadd(out, int(p->clientnum));
    }
    if(count)
        *count = counted;
    return out.count > 0;
}

// ---- routing -------------------------------------------------------------------------------

bool botrouteretry(gameplayer *bot, botgoal *goal, int node, bool keep, int routemode)
{
    if(!bot->botrecord)
        return false;
    // Tries each mode from the starting one up to 2, so starting at 1 tries 1 and 2. An existing
    // route is accepted only on the first pass and only when keep is set.
    for(int mode = routemode < 0 ? 0 : routemode; mode <= 2; mode++)
    {
        if(!validwaypoint(bot->lastwaypoint))
            return false;
        if(mode == routemode && keep && routeendsat(bot->botrecord, node))
            return true;
        if(searchroute(bot, node, mode))
        {
            if(goal)
                goal->wandering = false;
            return true;
        }
    }
    return false;
}

bool routebottopoint(gameplayer *bot, botgoal *goal, const float *point, bool keep, int routemode)
{
    if(!bot->botrecord)
        return false;
    const int n = nearestwaypoint(point, 64, true);
    if(!validwaypoint(bot->lastwaypoint))
        return false;
    if(keep && routeendsat(bot->botrecord, n))
        return true;
    bool routed = searchroute(bot, n, routemode);
    if(!routed)
    {
        // Starting from mode 0 this tries 0 and 1, then leaves 2 to botrouteretry. Starting from 1
        // it tries 1 and 2, and from 2 only that one.
        if(routemode > 1)
            return false;
        routed = searchroute(bot, n, routemode + 1);
        if(!routed)
            return routemode == 1 ? false : botrouteretry(bot, goal, n, false, routemode + 2);
    }
    if(goal)
        goal->wandering = false;
    return true;
}

bool botwanderfrom(gameplayer *bot, botgoal *goal, const float *point, float mindist, float maxdist)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return false;
    wandercandidates.count = 0;
    findwaypointswithin(point, mindist, maxdist, wandercandidates);
    while(wandercandidates.count > 0)
    {
        // Draws at random without repeats: the last candidate fills the gap and the list shrinks,
        // so the loop ends even when every node is rejected.
        const int i = rnd(wandercandidates.count);
        const int w = wandercandidates[i];
        wandercandidates[i] = wandercandidates[wandercandidates.count - 1];
        wandercandidates.count--;
        // Skips the node the bot is at, those it visited lately and those blocked by someone else,
        // which keeps it from pacing between the same few nodes.
        if(w == bot->lastwaypoint || isrecentnode(b, w) || avoidedbyother(botavoid, bot, w))
            continue;
        if(!validwaypoint(bot->lastwaypoint))
            continue;
        if(routeendsat(b, w))
            return true;
        if(searchroute(bot, w, 0))
        {
            if(goal)
                goal->wandering = false;
            return true;
        }
        if(botrouteretry(bot, goal, w, false, 1))
            return true;
    }
    return false;
}

bool botwander(gameplayer *bot, botgoal *goal, float mindist, float maxdist)
{
    float feet[3];
    feetof(bot, feet);
    return botwanderfrom(bot, goal, feet, mindist, maxdist);
}

bool botpatrol(gameplayer *bot, botgoal *goal, const float *spot, float radius, float wanderdist, int mode, bool retry)
{
    botinfo *b = bot->botrecord;
    if(!b || !goal)
        return false;
    for(;;)
    {
        // The flag says the last call chose a wander leg. The next call then skips choosing,
        // clears the flag and carries on with the route if any is left; only an empty route leads
        // to another pass.
        if(!goal->wandering)
        {
            float feet[3];
            feetof(bot, feet);
            const bool near = squaredist(feet, spot) <= radius * radius;
            // Mode 2 only wanders, mode 1 walks to the spot only from outside the radius, and mode
            // 0 tries to walk there first in any case.
            bool walk = mode != 2 && !(mode == 1 && near);
            if(walk)
            {
                const int n = nearestwaypoint(spot, 64, true);
                if(validwaypoint(bot->lastwaypoint) &&
                   (routeendsat(b, n) || searchroute(bot, n, 0) || botrouteretry(bot, goal, n, false, 1)))
                {
                    goal->wandering = false;
                    return true;
                }
            }
            if(botwanderfrom(bot, goal, spot, radius, wanderdist))
            {
                goal->wandering = true;
                return true;
            }
        }
        goal->wandering = false;
        if(b->route.count > 0)
            return true;
        // At most two passes are made: the first may end with a used-up route, the second picks a
        // new leg, and failing that the patrol gives up.
        if(retry)
            return false;
        retry = true;
    }
}

bool botdefendspot(gameplayer *bot, botgoal *goal, const float *spot, float radius, float walkradius, int mode)
{
    botinfo *b = bot->botrecord;
    if(!b || !goal)
        return false;
    // Taking a target may push a pursuit and move the stack, so the goal is remembered by slot and
    // looked up again before it is written to.
    const int slot = goalslot(b, goal);
    const bool found = bottargetnearest(bot, goal, walkradius, bot->activeweapon == GUN_FIST ? 1 : 0);
    goal = goalatslot(b, slot, goal);
    if(mode == 0)
    {
        float feet[3];
        feetof(bot, feet);
        if(squaredist(feet, spot) <= radius * radius)
        {
            // Inside the radius the bot stays put, and idle tells whether a target was taken (2)
            // or not (1).
            goal->idle = found ? 2 : 1;
            return true;
        }
        return botpatrol(bot, goal, spot, radius, walkradius, 1, false);
    }
    return botpatrol(bot, goal, spot, radius, walkradius, mode, false);
}

// ---- interests -------------------------------------------------------------------------------

// Whether the bot has use for the item at all (the test before scoring).
static bool itemwanted(const gameplayer *d, int type)
{
    const itemspec *item = itemspecof(type);
    if(!item)
        return false;
    switch(type)
    {
    case ENT_HEALTH:
        return d->health < d->healthlimit;
    case ENT_HEALTHBOOST:
        return d->healthlimit < item->max;
    case ENT_GREENARMOUR:
        // A bot without armour wants either kind. Otherwise green is of use only below 100 points
        // and yellow below 200.
        return d->armourkind == 0 || (d->armourkind == 2 ? d->armour <= 99 : d->armour < 100);
    case ENT_YELLOWARMOUR:
        return d->armourkind == 0 || d->armour < 200;
    case ENT_QUADDAMAGE:
        return d->quadtimeleft < item->max;
    default:
        return item->info >= 0 && item->info < PLAYERAMMOSLOTS && d->ammo[item->info] < item->max;
    }
}

// The score is squared distance over a divisor, and the lowest score wins, so a large divisor
// means a strong wish and 0 adds nothing. Health 100 units away scores 10 and beats a health boost
// 40 units away, which scores 16.
void addentityinterest(gameplayer *bot, int entityindex, dynarray<botinterest> &list)
{
    const liveentity *e = itementity(entityindex);
    if(!e || !bot->botrecord)
        return;
    const itemspec *item = itemspecof(e->type);
    float divisor = 0;
    switch(e->type)
    {
    case ENT_HEALTH:
    {
        // Stricter than itemwanted: a bot of skill 50 with 60 health does not go looking for more,
        // though it could still use it.
        const int limit = bot->skill < 75 ? bot->skill : 75;
        if(bot->health < limit)
            divisor = 1000;
        break;
    }
    case ENT_HEALTHBOOST:
        divisor = 100;
        break;
    case ENT_GREENARMOUR:
    case ENT_YELLOWARMOUR:
        if(item->info > bot->armourkind)
            divisor = e->type == ENT_YELLOWARMOUR ? 100 : 10;
        else if(bot->armour <= 49)
            divisor = 10;
        break;
    case ENT_QUADDAMAGE:
        divisor = 1000;
        break;
    default:
    {
        const int gun = item->info;
        if(gun < 0 || gun >= PLAYERAMMOSLOTS || bot->ammo[gun] >= item->max)
            break;
        // The huge divisor makes distance nearly irrelevant for the favourite gun. Other ammo
        // matters far more while the bot lacks a good gun, and cartridges that are not for the
        // favourite get no score.
        if(gun == bot->botrecord->favouritegun)
            divisor = 1e8f;
        else if(e->type != ENT_CARTRIDGES)
            divisor = goodgun(bot) ? 100 : 10000;
        break;
    }
    }
    if(divisor <= 0)
        return;
    float feet[3];
    feetof(bot, feet);
    // The fields are filled by position, with target before targetkind, the reverse of
    // botsetgoal's arguments. The route leads to the waypoint nearest the item.
    const botinterest it = {BOTGOAL_INTEREST, nearestwaypoint(e->o, 64, true), entityindex, BOTTARGET_ENTITY, squaredist(feet, e->o) / divisor};
    dynarrayadd(list, it);
}

void addallentityinterests(gameplayer *bot, dynarray<botinterest> &list)
{
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.count; i++)
    {
        const liveentity *e = itementity(i);
        if(e && e->spawned && itemwanted(bot, e->type))
            addentityinterest(bot, i, list);
    }
}

void botassistinterests(gameplayer *bot, botgoal *, dynarray<botinterest> &list, bool all, bool far)
{
    if(!teammodeon())
        return;
    // A well-armed bot scores team-mates close to 0, ahead of most items. At 200 units that is
    // 0.0004, against 400 for a poorly armed one when far is not set.
    const float divisor = goodgun(bot) ? 1e8f : (far ? 10000.0f : 100.0f);
    for(gameplayer *p : players)
    {
        // Unless all is set, only team-mates with botkind 0 are offered for defending.
        if(p == bot || !teammates(bot, p) || (!all && p->botkind != 0))
            continue;
        const botinterest it = {BOTGOAL_DEFEND, p->lastwaypoint, p->clientnum, BOTTARGET_PLAYER, squaredist(bot->origin, p->origin) / divisor};
        dynarrayadd(list, it);
    }
}

bool botfindinterests(gameplayer *bot, botgoal *goal, bool)
{
    if(!bot->botrecord)
        return false;
    foundinterests.count = 0;
    if(!(modevalid(gamemode) && (modeflags(gamemode) & M_NOITEMS)))
    {
        const bool noammo = modevalid(gamemode) && (modeflags(gamemode) & M_NOAMMO);
        // The health bar rises with skill up to 75: skill 50 needs 35. A bot that meets it and is
        // armed, or plays without ammo, considers only items close by; the others weigh every item
        // on the map.
        int limit = bot->skill - 15;
        if(limit > 75)
            limit = 75;
        if((noammo || goodgun(bot)) && bot->health >= limit)
        {
            float feet[3];
            feetof(bot, feet);
            const float box[3] = {32, 32, 24};
            nearbyitems.count = 0;
            entsinbox(FIRSTITEM, LASTITEM, false, feet, box, nearbyitems);
            for(int i = 0; i < nearbyitems.count; i++)
            {
                const int index = nearbyitems[i];
                // an entity linked into several cells is listed once per cell
                if(dynarrayfind(nearbyitems, index) != i)
                    continue;
                const liveentity *e = itementity(index);
                if(e && e->spawned && itemwanted(bot, e->type))
                    addentityinterest(bot, index, foundinterests);
            }
        }
        else
            addallentityinterests(bot, foundinterests);
    }
    if(currentmodeview)
        currentmodeview->botfindtargets(bot, goal, foundinterests);
    if(teammodeon())
        botassistinterests(bot, goal, foundinterests, false, false);
    // the force argument has no say here: the defend cover rule always holds
    return botpickinterest(bot, goal, foundinterests, false);
}

bool botpickinterest(gameplayer *bot, botgoal *goal, dynarray<botinterest> &list, bool force)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return false;
    // Takes the best score first and falls back to the next when no route is found. The list is
    // used up on the way, so its order and contents are not to be relied on afterwards.
    while(list.count > 0)
    {
        int best = list.count - 1;
        for(int i = 0; i < list.count; i++)
            if(list[i].score < list[best].score)
                best = i;
        const botinterest it = list[best];
        list[best] = list[list.count - 1];
        list.count--;
        if(!validwaypoint(bot->lastwaypoint))
            continue;
        if(it.kind == BOTGOAL_DEFEND && !force)
        {
            int teamcount = 0;
            // Passes over a team-mate whom another bot already defends. The team count includes
            // this bot, so 1 means it has nobody to defend.
            if(botswithgoal(goalmatches, bot, BOTGOAL_DEFEND, it.targetkind, it.target, true, &teamcount) || teamcount <= 1)
                continue;
        }
        if(!routeendsat(b, it.routenode))
        {
            if(searchroute(bot, it.routenode, 0))
            {
                if(goal)
                    goal->wandering = false;
            }
            else if(!botrouteretry(bot, goal, it.routenode, false, 1))
                continue;
        }
        // Set only once a route exists, and last, because goal may point into a stack that this
        // call moves.
        botsetgoal(bot, it.kind, it.targetkind, it.target);
        return true;
    }
    return false;
}

// Interrupts bots of botkind 1 that badly need the new item: low health for the health items, low
// ammo for guns. Fresh armour and quad damage are left for the regular interest search.
void botitemspawned(int entityindex)
{
    const liveentity *e = itementity(entityindex);
    if(!e)
        return;
    const itemspec *item = itemspecof(e->type);
    for(gameplayer *d : players)
    {
        botinfo *b = d->botrecord;
        if(!b || d->botkind != 1 || !itemwanted(d, e->type))
            continue;
        bool urgent = false;
        switch(e->type)
        {
        case ENT_HEALTH:
        case ENT_HEALTHBOOST:
            urgent = botlowhealth(d);
            break;
        case ENT_GREENARMOUR:
        case ENT_YELLOWARMOUR:
        case ENT_QUADDAMAGE:
            break;
        default:
        {
            const int gun = item->info;
            // With 20 rounds per pickup, the favourite gun is urgent at 20 or fewer and the others
            // at 10 or fewer.
            if(gun >= GUN_SHOTGUN && gun <= GUN_GRENADE)
                urgent = d->ammo[gun] <= (gun == b->favouritegun ? item->add : item->add / 2);
            break;
        }
        }
        if(!urgent)
            continue;
        botgoal *g = currentgoal(b);
        if(g->targetkind == BOTTARGET_AFFINITY)
            continue;
        if(g->kind == BOTGOAL_INTEREST && g->targetkind == BOTTARGET_ENTITY)
        {
            // a goal whose item is gone is left to its handler, which drops it
            const liveentity *held = itementity(g->target);
            if(held && squaredist(d->origin, held->o) > squaredist(d->origin, e->o))
            {
                g->target = entityindex;
                g->startmillis = gamemillis;
                g->idle = 0;
                g->wandering = false;
            }
            // Must not fall through: botsetgoal would see the same kind of goal and replace its
            // target even when the new item is farther away.
            continue;
        }
        botsetgoal(d, BOTGOAL_INTEREST, BOTTARGET_ENTITY, entityindex);
    }
}
