// A bot's work within one frame: the gun choice, aiming with its skill's reaction and error, the shot decision, turning, following its route and jumping.
#include "game/bots/botai.h"

#include <cmath>
#include <cstring>

#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/player.h"
#include "game/rules/gametables.h"
#include "game/weapons.h"

// Sections: helpers, guns and shots, aiming and turning, routes, jumping.

// ---- helpers -------------------------------------------------------------------------------

static int rnd(int n)
{
    // The result lies in 0 to n - 1. Zero or a negative n gives 0, which also avoids a division by
    // zero. The random number is cut to 24 bits before the remainder is taken.
    return n > 0 ? int((mtnext() & 0xffffff) % uint32_t(n)) : 0;
}

static bool validwaypoint(int n)
{
    return n >= 1 && n < waypoints.count;
}

static float wrapyaw(float yaw)
{
    // The result lies in 0 up to but not including 360: -90 becomes 270 and 725 becomes 5.
    yaw = fmodf(yaw, 360.0f);
    if(yaw < 0)
        yaw += 360;
    // fmodf of a tiny negative can round up to exactly 360
    return yaw >= 360 ? 0 : yaw;
}

static float clamppitch(float pitch)
{
    return pitch < -89.9f ? -89.9f : (pitch > 89.9f ? 89.9f : pitch);
}

// The yaw and pitch, in degrees, that look from a to b.
static void lookangles(const float *a, const float *b, float &yaw, float &pitch)
{
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    const float dist = sqrtf(dx * dx + dy * dy + dz * dz);
    // Yaw 0 looks along +y, and a target straight along +x gives -90, so callers that need the
    // range 0 to 360 wrap the result.
    yaw = -atan2f(dx, dy) * degreesperradian;
    // Two equal points give pitch 0 instead of a division by zero. The clamp on the next line
    // keeps rounding from pushing the sine past 1, where asinf has no answer.
    float s = dist > 0 ? dz / dist : 0;
    s = s < -1 ? -1 : (s > 1 ? 1 : s);
    pitch = asinf(s) * degreesperradian;
}

static gameplayer *enemyrecord(const botinfo *b)
{
    return b->enemy >= 0 ? playerbynum(b->enemy) : nullptr;
}

static void dropenemy(botinfo *b)
{
    // A zero in enemyseenmillis means never seen, so the next enemy starts without any memory of
    // this one.
    b->enemy = -1;
    b->enemysincemillis = 0;
    b->enemyseenmillis = 0;
}

// Enemy choices may push a goal and move the stack: the goal is found again
// by its slot.
static botgoal *refetchgoal(botinfo *b, botgoal *goal, int slot)
{
    // A goal that was not in the stack, or whose slot is gone, comes back as the old pointer;
    // unlike goalagain, this does not fall back to the top entry.
    return slot >= 0 && slot < b->goalstack.count ? &b->goalstack[slot] : goal;
}

static int goalslot(const botinfo *b, const botgoal *g)
{
    return g >= b->goalstack.buf && g < b->goalstack.buf + b->goalstack.count ? int(g - b->goalstack.buf) : -1;
}

// ---- guns and shots ------------------------------------------------------------------------

bool botgunreaches(gameplayer *bot, const gameplayer *e, int gun)
{
    // Without an enemy distance does not matter, so the gun choice goes by ammunition alone. For
    // someone who is no foe no gun reaches, and choosegun then keeps the gun in hand.
    if(!e)
        return true;
    if(!botfoe(bot, e))
        return false;
    float aim[3];
    botaimpoint(bot, e, aim);
    return weaponreaches(gun, squaredist(bot->origin, aim));
}

// Guns 0..11 only: there are twelve ammunition counts.
static bool hasammo(const gameplayer *d, int gun)
{
    // The bounds come first, so a favourite of -1 simply counts as empty. The fist passes through
    // the same test and needs a count above zero too.
    return gun >= 0 && gun < NUMGUNS && gun < PLAYERAMMOSLOTS && d->ammo[gun] > 0;
}

static bool usablegun(gameplayer *bot, const gameplayer *e, int gun)
{
    return hasammo(bot, gun) && botgunreaches(bot, e, gun);
}

// The order in which a bot without its favourite falls back.
static const int fallbackguns[] = {GUN_CHAINGUN, GUN_ROCKET, GUN_SHOTGUN, GUN_RIFLE, GUN_GRENADE, GUN_PISTOL, GUN_FIST};

static int choosegun(gameplayer *bot)
{
    botinfo *b = bot->botrecord;
    const gameplayer *e = enemyrecord(b);
    const int current = bot->activeweapon, favourite = b->favouritegun;
    // This looks at ammunition, not range. A loaded favourite that cannot reach the enemy
    // therefore does not protect the gun in hand, and the choice goes on to the fallback order.
    const bool favouriteempty = !hasammo(bot, favourite);
    // The gun in hand is kept if it is the favourite, or if it lies between the shotgun and the
    // grenades while the favourite is empty. This spares a bot without its favourite a switch each
    // time the fallback order would prefer another gun.
    if(usablegun(bot, e, current) &&
       (current == favourite || (current >= GUN_SHOTGUN && current <= GUN_GRENADE && favouriteempty)))
        return current;
    if(usablegun(bot, e, favourite))
        return favourite;
    for(int gun : fallbackguns)
        if(usablegun(bot, e, gun))
            return gun;
    return current;
}

bool botfight(gameplayer *bot, botgoal *goal)
{
    if(!bot->botrecord || !goal)
        return false;
    const int gun = choosegun(bot);
    // The switch comes before aiming because botaimandmove reads the active weapon for its range,
    // its timing and the fist's charge.
    if(gun != bot->activeweapon)
        pickweapon(gun, bot);
    return botaimandmove(bot, goal) >= BOTAIM_AIM;
}

bool botcanfire(gameplayer *bot, const gameplayer *e)
{
    const int gun = bot->activeweapon;
    // The null test has to stand first, since the range needs the enemy's position. The last
    // condition holds the shot back until the gun's delay since the previous shot has passed.
    return e && weaponreaches(gun, squaredist(bot->origin, e->origin)) && botfoe(bot, e) && hasammo(bot, gun) &&
           gamemillis - bot->lastshottime >= bot->weapondelay;
}

bool botaimready(gameplayer *bot, botgoal *, const gameplayer *, float yaw, float pitch, float distsquared)
{
    botinfo *b = bot->botrecord;
    const int gun = bot->activeweapon;
    if(!b)
        return false;
    if(!weaponreaches(gun, distsquared))
    {
        // a one-in-skill chance to shoot anyway
        if(bot->skill > 100 || rnd(bot->skill) != 0)
            return false;
    }
    // The fist needs no aiming tolerance; being in reach is enough.
    if(gun == GUN_FIST)
        return true;
    const weaponspec *w = weaponrow(gun);
    if(!w)
        return false;
    // A gun that fires missiles accepts at most a quarter of the view field as error, however long
    // the bot has had its enemy. For other guns the limit is too large to matter.
    const float limit = w->missilespeed ? 0.25f : 1e16f;
    // The accepted error grows with the time since the enemy was chosen, more slowly for a higher
    // skill. Skill 50 with a shot delay of 400 gives a scale of 100: after 25 ms a quarter of the
    // view field is accepted, after 100 ms all of it, if the gun's limit allows.
    const float scale = float(bot->skill) * float(w->shotdelay) / 200.0f;
    float k = scale > 0 ? float(gamemillis - b->enemysincemillis) / scale : limit;
    k = k < 0 ? 0 : (k > limit ? limit : k);
    // The difference is brought into -180 to 180, so a yaw of 350 against 10 counts as 20 degrees
    // off, not 340.
    float dy = fmodf(yaw - bot->yaw, 360.0f);
    if(dy > 180)
        dy -= 360;
    else if(dy < -180)
        dy += 360;
    return fabsf(dy) <= k * b->viewfield[0] && fabsf(pitch - bot->pitch) <= k * b->viewfield[1];
}

// ---- aiming and turning --------------------------------------------------------------------

void botturn(float &yaw, float &pitch, float targetyaw, float targetpitch, float fraction, float pitchfactor)
{
    // The yaw is shifted to within half a circle of the target so that the turn takes the short
    // way. From 350 to 10 it becomes -10, and a fraction of 0.5 then moves it to 0.
    if(yaw < targetyaw - 180)
        yaw += 360;
    if(yaw > targetyaw + 180)
        yaw -= 360;
    const float stepyaw = fraction * fabsf(targetyaw - yaw);
    const float steppitch = fraction * fabsf(targetpitch - pitch) * pitchfactor;
    // The step stops at the target, so a fraction above 1, as after a long frame or in a fist
    // charge, cannot overshoot.
    if(yaw < targetyaw)
        yaw = yaw + stepyaw < targetyaw ? yaw + stepyaw : targetyaw;
    else
        yaw = yaw - stepyaw > targetyaw ? yaw - stepyaw : targetyaw;
    if(pitch < targetpitch)
        pitch = pitch + steppitch < targetpitch ? pitch + steppitch : targetpitch;
    else
        pitch = pitch - steppitch > targetpitch ? pitch - steppitch : targetpitch;
    pitch = clamppitch(pitch);
    yaw = wrapyaw(yaw);
}

// Movement keys by the eighth of the circle the wanted direction lies in.
static const int8_t movekeys[8][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};

// With moved set, the stand counts as intended and lastmoved is renewed, which keeps the idle
// watchdog quiet. Without it the time runs on and the strikes follow.
static void stand(botinfo *b, bool moved)
{
    b->movepoint[0] = b->movepoint[1] = b->movepoint[2] = 0;
    if(moved)
        b->lastmoved = gamemillis;
    b->standstill = true;
}

// Whether a team mate is the first body on the line the bot would shoot
// along now, after this frame's turn.
static bool friendinfireline(gameplayer *bot)
{
    // The fire point still belongs to the view before the turn, so it is renewed before the line
    // is traced.
    botupdatefirepoint(bot);
    const botinfo *b = bot->botrecord;
    float t = 0;
    dynent *hit = rayclosestbody(makevec3(bot->origin[0], bot->origin[1], bot->origin[2]),
                                 makevec3(b->firepoint[0], b->firepoint[1], b->firepoint[2]), bot, t);
    const gameplayer *h = hit ? playerofbody(hit) : nullptr;
    return h && h->lifestate == lifealive && !botfoe(bot, h);
}

// The shot decision once the bot aims at a (3 shoots, else 2). A careful
// bot checked its fire line before it turned; the shot goes along the line
// after the turn, so that one is checked too.
static int shotdecision(gameplayer *bot, botgoal *goal, gameplayer *a, float yaw, float pitch, const float *aim)
{
    // The friend test comes last because it traces a line and rewrites the fire point, and it is
    // made from skill 50 up. The attacking flag set here lasts until botmoveframe clears it at the
    // end of the frame.
    if(botcanfire(bot, a) && botaimready(bot, goal, a, yaw, pitch, squaredist(bot->origin, aim)) &&
       !(bot->skill >= 50 && friendinfireline(bot)))
    {
        bot->attacking = true;
        return BOTAIM_SHOOT;
    }
    return BOTAIM_AIM;
}

// View and walk are handled apart: the view turns to the enemy while the keys carry the bot
// towards desiredyaw, so it can run one way and shoot another. The result tells how far the aiming
// got, from no target through turning and aiming to a shot.
int botaimandmove(gameplayer *bot, botgoal *goal)
{
    botinfo *b = bot->botrecord;
    if(!b || !goal)
        return BOTAIM_NONE;
    const int skill = bot->skill;
    const int now = gamemillis;
    const int fistflag = bot->activeweapon == GUN_FIST ? 1 : 0;

    // 1. a low skill now and then stands still for a moment
    int pause = 0;
    // The limit drawn is 10 to 24, so a skill above 24 does not pause. At skill 10 the roll always
    // happens, and a value from 1 to 91 out of 10000 makes the bot stand this frame.
    if(skill <= rnd(15) + 10)
        pause = rnd(skill * 1000);
    // 2. the share of the remaining turn this frame closes
    float fraction = 1;
    if(skill <= 100)
    {
        // Skill 100 closes the whole turn within 10 ms. Skill 50 needs 510 ms, so a frame of 16 ms
        // closes about 3 percent of what remains. Above 100 the fraction stays 1 and the view
        // snaps to its target.
        const int slowness = 101 - skill > 1 ? 101 - skill : 1;
        fraction = float(now - b->lastthink) / float(slowness * 10);
    }

    // 3. where to walk
    bool stopped = false;
    if(goal->idle == 1 || (pause > 0 && pause <= 101 - skill))
    {
        stand(b, true);
        stopped = true;
    }
    else
    {
        b->standstill = false;
        const int slot = goalslot(b, goal);
        const bool walking = botfollowroute(bot, goal);
        goal = refetchgoal(b, goal, slot);
        if(walking)
        {
            // The move point lies at foot height, so the eye level is added; otherwise the bot
            // would look down at the floor while walking.
            const float target[3] = {b->movepoint[0], b->movepoint[1], b->movepoint[2] + bot->eyelevel};
            lookangles(bot->origin, target, b->desiredyaw, b->desiredpitch);
            b->lastmoved = now;
        }
        else
        {
            // Here the bot wanted to walk but found no way, so lastmoved is not renewed and the
            // idle watchdog counts the time.
            stand(b, false);
            stopped = true;
        }
    }
    if(!b->standstill)
        botjump(bot, goal, b->movepoint);

    // 4. whom to aim at
    int result = BOTAIM_NONE;
    gameplayer *aimed = nullptr;
    gameplayer *enemy = enemyrecord(b);
    const vec3 eye = makevec3(bot->origin[0], bot->origin[1], bot->origin[2]);
    // The enemy is chosen along the fire line as last updated, before this frame's turn.
    const vec3 fire = makevec3(b->firepoint[0], b->firepoint[1], b->firepoint[2]);
    float t = 0;
    if(botfoe(bot, enemy))
    {
        if(skill >= 50)
        {
            // a careful bot does not shoot through a friend
            dynent *hit = rayclosestbody(eye, fire, bot, t);
            gameplayer *h = playerofbody(hit);
            // With a clear line the chosen enemy is kept, and another foe in the way becomes the
            // target. A friend in the way leaves aimed null, so the enemy is dropped further down.
            if(!hit)
                aimed = enemy;
            else if(botfoe(bot, h))
                aimed = h;
        }
        else
            aimed = enemy;
    }
    else
    {
        dynent *hit = rayclosestbody(eye, fire, bot, t);
        gameplayer *h = playerofbody(hit);
        const int slot = goalslot(b, goal);
        // Without a valid enemy, a foe already in the line is taken at once. Any other body in the
        // line means no search this frame; a nearby enemy is looked for when the line is clear.
        if(hit)
        {
            if(botfoe(bot, h))
            {
                bottargetenemy(bot, goal, h, fistflag);
                aimed = h;
            }
        }
        else if(botfindenemywithin(bot, goal, fistflag, false, 64))
            aimed = enemyrecord(b);
        goal = refetchgoal(b, goal, slot);
    }

    if(!aimed)
        dropenemy(b);
    else
    {
        // 5. aim
        float aim[3];
        botaimpoint(bot, aimed, aim);
        float yaw = 0, pitch = 0;
        lookangles(bot->origin, aim, yaw, pitch);
        pitch = clamppitch(pitch);
        yaw = wrapyaw(yaw);
        float blocked[3];
        const bool seen = botcanseepoint(bot, aim, blocked);
        // The old time is read before a sighting overwrites it, so the two windows below measure
        // from the previous sighting.
        const int seenat = b->enemyseenmillis;
        const int since = now - seenat;
        // For skill 50 the bot keeps turning to an unseen enemy for 3500 ms and gives it up after
        // 5500 ms. In between it remembers the enemy but looks where it walks, unless it is
        // standing.
        const bool alert = seenat != 0 && since <= 10 * skill + 3000;
        // For a short while after losing sight the bot may still shoot: 330 ms with the chaingun,
        // otherwise 131 minus its skill, so 81 ms at skill 50.
        const bool inwindow = seenat != 0 && since <= (bot->activeweapon == GUN_CHAINGUN ? 330 : 131 - skill);
        // 6. turn, shoot, keep or drop
        if(seen)
        {
            b->enemyseenmillis = now;
            if(bot->activeweapon == GUN_FIST && !bot->obstructed && bot->airtime == 0)
            {
                const float dz = aimed->origin[2] - bot->origin[2];
                // The charge needs the enemy at about the same height and close, but not touching.
                // With two radii of 4 the sum is 32, so the squared flat distance must lie between
                // 36 and 288, about 6 to 17 units.
                const float r = aimed->radius * aimed->radius + bot->radius * bot->radius;
                const float dx = aimed->origin[0] - bot->origin[0], dy = aimed->origin[1] - bot->origin[1];
                const float flat = dx * dx + dy * dy;
                if(dz * dz <= r && flat >= r + 4 && flat <= r + 256)
                {
                    // charge straight at it
                    b->desiredyaw = yaw;
                    b->desiredpitch = pitch;
                    // A charging bot turns twice as fast. One told to stand keeps its speed, and
                    // its keys stay released below as well.
                    if(!stopped)
                        fraction *= 2;
                    b->padlaunched = false;
                }
            }
            botturn(bot->yaw, bot->pitch, yaw, pitch, fraction, 1.5f);
            result = shotdecision(bot, goal, aimed, yaw, pitch, aim);
        }
        else if(stopped || alert || inwindow)
        {
            const float pitchfactor = skill > 100 ? 1.5f : (alert ? 1.0f : 0.5f);
            botturn(bot->yaw, bot->pitch, yaw, pitch, fraction, pitchfactor);
            result = inwindow ? shotdecision(bot, goal, aimed, yaw, pitch, aim) : BOTAIM_TURN;
        }
        else if(!(seenat != 0 && since <= 50 * skill + 3000))
            dropenemy(b);
    }

    // 7. movement keys
    b->desiredpitch = clamppitch(b->desiredpitch);
    b->desiredyaw = wrapyaw(b->desiredyaw);
    // With nobody to look at, the view drifts towards the walking direction at a quarter of the
    // normal speed.
    if(result == BOTAIM_NONE)
        botturn(bot->yaw, bot->pitch, b->desiredyaw, b->desiredpitch, fraction * 0.25f, 1);
    if(b->padlaunched && bot->motionstate == motionfall)
    {
        // while flying along a jump pad's launch the bot does not steer
        float vyaw = 0, vpitch = 0;
        dirtoyawpitch(makevec3(bot->velocity[0], bot->velocity[1], bot->velocity[2]), vyaw, vpitch);
        // Once view and flight direction differ by 135 degrees or more in sum, the bot may steer
        // again; until then standstill keeps the keys released.
        if(fabsf(vyaw - bot->yaw) + fabsf(vpitch - bot->pitch) >= 135)
            b->padlaunched = false;
        else
            b->standstill = true;
    }
    else
        b->padlaunched = false;
    if(b->standstill)
        bot->forwardmove = bot->sidemove = 0;
    else
    {
        const float a = wrapyaw(b->desiredyaw - bot->yaw);
        // Adding half a sector centres each eighth on its direction, and the mask joins the last
        // half sector to the first: 350 gives 8, masked to 0, which is straight ahead, and 90
        // gives 2, a pure sidestep.
        const int index = int(floorf((a + 22.5f) / 45.0f)) & 7;
        bot->forwardmove = movekeys[index][0];
        bot->sidemove = movekeys[index][1];
    }
    // 8. the fire line follows the new view
    botupdatefirepoint(bot);
    return result;
}

// ---- routes --------------------------------------------------------------------------------

int botclosestroutenode(gameplayer *bot)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return -1;
    float feet[3];
    feetof(bot, feet);
    int free = -1, avoided = -1;
    // Both limits are squared distances, so a node has to be within 32 units of the feet to count.
    // The test at 16384, or 128 units, merely saves the avoid check for far nodes.
    float freedist = 1024, avoideddist = 1024;
    for(int i = 0; i < b->route.count; i++)
    {
        const int node = b->route[i];
        if(!validwaypoint(node) || squaredist(feet, waypoints[node].position) > 16384)
            continue;
        float point[3];
        memcpy(point, waypoints[node].position, sizeof(point));
        const int w = checkavoidedwaypoint(botavoid, bot, node, point, false);
        // The distance is taken after the avoid check, to the point as that check left it, which
        // need not be the node's own position.
        const float d = squaredist(feet, point);
        if(w >= 0)
        {
            if(d < freedist)
            {
                free = i;
                freedist = d;
            }
        }
        else if(d < avoideddist)
        {
            avoided = i;
            avoideddist = d;
        }
    }
    // A free node wins even over a closer avoided one. With neither in range the answer is -1 and
    // the bot counts as off its route.
    return free >= 0 ? free : avoided;
}

// Returns 0 when no point could be set, 1 when the bot has to walk there and 2 when it has
// arrived. Arrival is reported just to callers that ask for it.
int botsetmovepoint(gameplayer *bot, int node, bool arrivaltest)
{
    botinfo *b = bot->botrecord;
    if(!b || !validwaypoint(node))
        return 0;
    float point[3];
    memcpy(point, waypoints[node].position, sizeof(point));
    int w = checkavoidedwaypoint(botavoid, bot, node, point, false);
    if(!validwaypoint(w))
    {
        // The first check may have changed the point, so the second, with its last argument true,
        // starts again from the node's own position.
        memcpy(point, waypoints[node].position, sizeof(point));
        w = checkavoidedwaypoint(botavoid, bot, node, point, true);
        if(!validwaypoint(w))
            return 0;
    }
    // The check can name another node than the one asked for; the watchdogs then time that one.
    b->nextnode = w;
    memcpy(b->movepoint, point, sizeof(point));
    if(!arrivaltest)
        return 1;
    float feet[3];
    feetof(bot, feet);
    // Arrival means within 4 units, 16 when squared.
    return squaredist(feet, point) > 16 ? 1 : 2;
}

// The route repair step is left off: as laid out it waits for a time stamp
// only it would set, so it never runs.
bool botfollowroute(gameplayer *bot, botgoal *goal)
{
    botinfo *b = bot->botrecord;
    if(!b || !goal)
        return false;
    // The route is stored backwards, with its goal at index 0, so following it means working
    // towards lower indices. An empty route and a bot too far from its route both give -1 and end
    // in a random walk.
    const int n = b->route.count > 0 ? botclosestroutenode(bot) : -1;
    if(n > 0)
    {
        // The part already walked is cut off. With the closest node at index 3 the route keeps
        // four entries and the bot heads for index 2.
        b->route.count = n + 1;
        const int next = b->route[n - 1];
        if(validwaypoint(next) && botsetmovepoint(bot, next, false))
            return true;
    }
    else if(n == 0 && validwaypoint(b->route[0]))
    {
        const int arrived = botsetmovepoint(bot, b->route[0], true);
        if(arrived == 1)
            return true;
        if(arrived == 2)
        {
            // Reaching the last node empties the route but still counts as walking for this frame;
            // with no route left, the next call starts a random walk.
            b->route.count = 0;
            return true;
        }
    }
    goal->wandering = false;
    return botrandomwalk(bot, goal, 6);
}

int botrandomneighbour(gameplayer *bot, int node)
{
    botinfo *b = bot->botrecord;
    if(!b || !validwaypoint(node))
        return -1;
    int candidates[MAXWAYPOINTLINKS];
    int count = 0;
    for(uint16_t link : waypoints[node].links)
    {
        if(!link)
            break;
        // Nodes already on the route are left out, so a random walk does not cross itself.
        if(!validwaypoint(link) || dynarrayfind(b->route, int32_t(link)) >= 0)
            continue;
        bool recent = false;
        for(int32_t r : b->recentnodes)
            recent = recent || r == link;
        if(!recent)
            candidates[count++] = link;
    }
    // With no neighbour left the answer is -1, which botrandomwalk treats as the end of its walk.
    return count ? candidates[rnd(count)] : -1;
}

bool botrandomwalk(gameplayer *bot, botgoal *, int length)
{
    botinfo *b = bot->botrecord;
    if(!b)
        return false;
    const int start = bot->lastwaypoint;
    if(!validwaypoint(start))
        return false;
    // The old route goes first; otherwise its nodes would be barred as neighbours for the new one.
    b->route.count = 0;
    int next = botrandomneighbour(bot, start);
    if(!validwaypoint(next) || !botsetmovepoint(bot, next, false))
    {
        // everything near was recently left: forget that and try once more
        for(int32_t &r : b->recentnodes)
            r = -1;
        b->route.count = 0;
        next = botrandomneighbour(bot, start);
        if(!validwaypoint(next) || !botsetmovepoint(bot, next, false))
            return false;
    }
    // The start goes to the end and later nodes are put in front. Starting at 5 and going to 8 and
    // then 9 gives 9, 8, 5, the backward order that botfollowroute expects.
    dynarrayadd(b->route, int32_t(next));
    dynarrayadd(b->route, int32_t(start));
    for(int i = 0; i < length; i++)
    {
        next = botrandomneighbour(bot, next);
        // A dead end merely shortens the walk; the first step is already set, so it still counts
        // as a success.
        if(!validwaypoint(next))
            break;
        dynarrayinsert(b->route, 0, int32_t(next));
    }
    return true;
}

// ---- jumping -------------------------------------------------------------------------------

void botjump(gameplayer *bot, botgoal *goal, const float *point)
{
    botinfo *b = bot->botrecord;
    if(!b || !goal)
        return;
    const int now = gamemillis;
    // A bot in the air cannot jump again, except in liquid, and the pause since its last jump must
    // be over.
    if((bot->airtime > 0 && !bot->liquid) || now < b->nextjump)
        return;
    const bool stuck = b->blockedstrikes > 0 || b->nodestrikes > 0;
    // The origin is at eye height, so this compares the point with the feet. A point at least 4
    // units above them calls for a jump, a stuck bot tries one anyway, and otherwise the timer for
    // random jumps has to run out.
    if(!stuck && point[2] < bot->origin[2] - bot->eyelevel + 4 && now < b->nextrandomjump)
        return;
    // the body must fit where it would land
    float saved[3];
    // The real body is moved to the landing place for the test, so the origin must be restored
    // before any return.
    memcpy(saved, bot->origin, sizeof(saved));
    bot->origin[0] = point[0];
    bot->origin[1] = point[1];
    bot->origin[2] = point[2] + bot->eyelevel;
    const bool fits = collidebody(bot, makevec3(0, 0, 1), 0, true);
    memcpy(bot->origin, saved, sizeof(saved));
    if(!fits)
        return;
    // a jump pad near the point launches it anyway
    dynarray<liveentity *> &ents = gameentities();
    // The pad's range is 18 units, 324 when squared.
    for(const liveentity *e : ents)
        if(e && e->type == ENT_JUMPPAD && squaredist(e->o, point) <= 324)
            return;
    bot->jumprequest = true;
    // On land, skill 50 gives t = 305, so the next jump waits 305 to 609 ms and a random one 7625
    // to 15249 ms. Liquid shortens both, and an idle goal doubles the random wait.
    const int t = (111 - bot->skill) * (bot->liquid ? 3 : 5);
    b->nextjump = now + t + rnd(t);
    const int t2 = t * (goal->idle ? 50 : 25);
    b->nextrandomjump = now + t2 + rnd(t2);
}
