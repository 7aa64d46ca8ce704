// The single-player monsters: kinds, spawning, their per-frame decisions, pain and death, drawing and the time score.
#include "game/bots/monsters.h"

#include <cmath>
#include <cstdlib>

#include "base/fixedtext.h"
#include "base/geom.h"
#include "base/random.h"
#include "engine/core/clock.h"
#include "engine/edit/edit.h"
#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/model/model.h"
#include "engine/model/modeldraw.h"
#include "engine/model/ragdoll.h"
#include "engine/particles/particles.h"
#include "engine/physics/bodycollide.h"
#include "engine/physics/raycast.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/value.h"
#include "engine/shell/sound.h"
#include "engine/world/entities.h"
#include "game/entitytypes.h"
#include "game/gamemode.h"
#include "game/items.h"
#include "game/projectiles.h"
#include "game/rules/gametables.h"
#include "game/rules/protocol.h"
#include "game/weapons.h"

// Runs the single-player monsters from set-up to the final score. setupmonsters places the map's
// monsters at once, or schedules an invasion that tickmonsters releases one at a time. Each frame
// tickmonsters passes the living monsters to monsteraction, a state machine paced by nextthink,
// while monsterpain takes the damage, chooses the foe and counts the kills. A death script can
// reset everything in the middle of a frame, so removed monsters are kept until the next tick and
// monstergeneration tells running code to stop. The monsters list and otherbodies must be changed
// together.
static void nummonsterscmd(int32_t *tag, int32_t *state);
static void endspcmd();

INTVAR(skill, 1, 3, 10);
INTVAR(killsendsp, 0, 1, 1);
SCRIPTCOMMANDN(nummonsters, nummonsterscmd, "ii");
SCRIPTCOMMANDN(endsp, endspcmd, "");

// Map entities name a kind by its row number, so moving a row changes what existing maps spawn.
// spawnmonster also relies on the frequencies adding up to 14.
const monsterkind monsterkinds[MONSTERKINDS] = {
    {GUN_FIREBALL, 15, 100, 3, 0, 100, 800, 1, 10, 90, 32, 23, "an dava", "dava", "dava/vwep"},
    {GUN_CHAINGUN, 18, 70, 2, 70, 10, 400, 2, 10, 50, 33, 34, "a rhino", "monster/rhino", nullptr},
    {GUN_SHOTGUN, 13, 120, 1, 100, 300, 400, 4, 14, 115, 35, 36, "ratamahatta", "monster/rat", "monster/rat/vwep"},
    {GUN_RIFLE, 14, 200, 1, 80, 400, 300, 4, 18, 145, 37, 38, "a slith", "monster/slith", "monster/slith/vwep"},
    {GUN_ROCKET, 12, 500, 1, 0, 200, 200, 6, 24, 210, 39, 40, "bauul", "monster/bauul", "monster/bauul/vwep"},
    {GUN_BITE, 24, 50, 3, 0, 100, 400, 1, 15, 75, 41, 42, "a hellpig", "monster/hellpig", nullptr},
    {GUN_ICEBALL, 11, 250, 1, 0, 10, 400, 6, 18, 160, 43, 44, "a knight", "monster/knight", "monster/knight/vwep"},
    {GUN_SLIMEBALL, 15, 100, 1, 0, 200, 400, 2, 10, 60, 45, 46, "a goblin", "monster/goblin", "monster/goblin/vwep"},
    {GUN_GRENADE, 22, 50, 1, 0, 200, 400, 1, 10, 40, 45, 46, "a spider", "monster/spider", nullptr},
};

dynarray<spmonster *> monsters;
int32_t monstertotal = 0;
int32_t monsterskilled = 0;
int32_t monstersremaining = 0;
int32_t invasionremaining = 0;
int32_t nextmonstertime = 0;
dynarray<int32_t> monsterteleports;
bool monsternoiseflag = false;
float monsternoisepos[3] = {0, 0, 0};

enum
{
    CORPSEFALLMS = 2000,
    CORPSEFADESTART = 9000,
    CORPSEGONE = 10000,
    INVASIONDELAY = 10000
};

// ---- helpers ---------------------------------------------------------------------------------

static bool inmode(int32_t bits)
{
    return modevalid(gamemode) && (modeflags(gamemode) & bits) != 0;
}

// A random number 0..r.
static int32_t rnd(int32_t r)
{
    // The bound is included, so rnd(n - 1) == 0 is a chance of one in n. r must not be negative:
    // -1 would make the divisor zero.
    return int32_t((mtnext() & 0xffffff) % uint32_t(r + 1));
}

static float distance(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

static void soundatmonster(int n, const spmonster *m)
{
    emitsound(n, m->origin, nullptr, 0, 0, 0, -1, 0, -1);
}

static void transition(spmonster *m, int state, bool moving, int d, int r)
{
    m->monsterstate = state;
    m->forwardmove = moving ? 1 : 0;
    // The delay d is stretched by 1.3 and up to r is added: d 100 with r 200 waits 130 to 330 ms.
    m->nextthink = gamemillis + d * 130 / 100 + (r > 0 ? rnd(r) : 0);
}

static void applykind(spmonster *m, int kind)
{
    const monsterkind &k = monsterkinds[kind];
    m->kind = kind;
    m->bodytype = bodymonster;
    m->lifestate = lifealive;
    m->armour = 0;
    m->activeweapon = k.gun;
    m->health = k.health;
    m->topspeed = float(k.speed * 4);
    m->weight = k.bodyweight;
    // Sizes are in tenths: a size of 10 gives a radius of 4.1, an eye level of 8 and a headroom of
    // 7. Position, foe and state are left to the caller.
    m->radius = m->xextent = m->yextent = 4.1f * float(k.size) / 10.0f;
    m->eyelevel = 8.0f * float(k.size) / 10.0f;
    m->headroom = 7.0f * float(k.size) / 10.0f;
    for(int i = 0; i < PLAYERAMMOSLOTS; i++)
        m->ammo[i] = 10000;
    m->pitch = m->roll = 0;
    m->anger = 0;
    m->standingon = nullptr;
    copytext(m->name, k.displayname);
}

// A death hook may reset the monsters (a map load, an edit toggle) while a
// monster's own decision or a shot is still on the stack; the records are
// kept until the next frame's tick, when no such caller is left.
static dynarray<spmonster *> retiredmonsters;
// Counts the resets, so a decision can tell that its monster was retired.
static int32_t monstergeneration = 0;

static void freeretiredmonsters()
{
    // Only tickmonsters calls this, before it touches any monster.
    for(spmonster *m : retiredmonsters)
        delete m;
    retiredmonsters.count = 0;
}

static void freemonsters()
{
    for(spmonster *m : monsters)
    {
        // Walking backwards keeps a removal from shifting entries that are still to be looked at.
        for(int i = otherbodies.count - 1; i >= 0; i--)
            if(otherbodies[i] == m)
                dynarrayremove(otherbodies, i);
        if(m->ragdoll)
            freeragdoll(m);
        // Anyone still holding the pointer sees a dead body; monsteraction, for one, then drops it
        // as a foe.
        m->lifestate = lifedead;
        dynarrayadd(retiredmonsters, m);
    }
    monsters.count = 0;
    monstergeneration++;
}

static void addmonster(spmonster *m)
{
    // The same record goes into both lists, and freemonsters takes it out of both.
    dynarrayadd(monsters, m);
    dynarrayadd(otherbodies, static_cast<dynent *>(m));
}

spmonster *monsterofbody(const dynent *d)
{
    if(!d || d->bodytype != bodymonster)
        return nullptr;
    // The body type alone is not enough: a retired monster still has it but is no longer in the
    // list, and gives null.
    for(spmonster *m : monsters)
        if(m == d)
            return m;
    return nullptr;
}

// ---- set-up ----------------------------------------------------------------------------------

void setupmonsters()
{
    forgetparticleowner(nullptr);
    dropownedlights(nullptr);
    // Comes before the mode tests, so a change to a mode without monsters also clears the old
    // ones.
    freemonsters();
    clearbodyhash();
    monstertotal = monsterskilled = invasionremaining = monstersremaining = 0;
    monsternoiseflag = false;
    monsterteleports.count = 0;
    if(!modevalid(gamemode))
        return;
    if(inmode(M_DMSP))
    {
        nextmonstertime = gamemillis + INVASIONDELAY;
        // Skill 3 makes an invasion of 30. The two counts stay equal until the first spawn, which
        // is how tickmonsters knows when to announce it.
        invasionremaining = monstertotal = skill * 10;
    }
    else if(inmode(M_CLASSICSP))
    {
        for(liveentity *e : gameentities())
        {
            if(e->type != ENT_MONSTER)
                continue;
            // The kind comes from the map and indexes monsterkinds, so a value outside the table
            // is replaced by 0.
            int kind = e->attr2;
            if(kind < 0 || kind >= MONSTERKINDS)
            {
                consoleprinttype(CON_WARN, "warning: unknown monster in spawn: %d", kind);
                kind = 0;
            }
            spmonster *m = new spmonster;
            applykind(m, kind);
            m->tag = e->attr3;
            m->yaw = m->targetyaw = e->attr1;
            m->monsterstate = MONSTER_SLEEP;
            m->nextthink = gamemillis + 100;
            m->foe = player;
            m->forwardmove = 0;
            for(int k = 0; k < 3; k++)
                m->origin[k] = m->stepposition[k] = e->o[k];
            addmonster(m);
            findspawnspot(m, false);
            // Comes after findspawnspot, so that the body is hashed where it ends up.
            hashbody(m);
            monstertotal++;
        }
    }
    if(inmode(M_DMSP | M_CLASSICSP))
    {
        const dynarray<liveentity *> &ents = gameentities();
        // Stores indices rather than pointers; monsteraction checks each against the current
        // entity count before use.
        for(int i = 0; i < ents.count; i++)
            if(ents[i]->type == ENT_TELEPORT)
                dynarrayadd(monsterteleports, int32_t(i));
    }
}

// An invasion monster of a kind drawn by frequency.
static void spawnmonster()
{
    // The draw is 0 to 13, one value for each unit of frequency. Draws 0 to 2 go negative at once
    // and keep kind 0. Draw 5 leaves 2, kind 1 takes 2, and kind 2 takes 1 and ends the loop. Draw
    // 13 reaches kind 8. A changed frequency needs the 13, and for the first row the 3, to follow.
    int n = rnd(13) - 3;
    int kind = 0;
    // the first row's weight is the 3 taken off above
    while(n >= 0 && kind < MONSTERKINDS - 1)
    {
        kind++;
        n -= monsterkinds[kind].frequency;
    }
    spmonster *m = new spmonster;
    m->yaw = m->targetyaw = float(rnd(359));
    m->monsterstate = MONSTER_SEARCH;
    m->tag = 0;
    m->foe = player;
    spawnbody(m);
    // Follows spawnbody so that the kind's health, gun and size have the last word.
    applykind(m, kind);
    m->forwardmove = 1;
    m->nextthink = gamemillis + 1000;
    addmonster(m);
}

// ---- the frame -------------------------------------------------------------------------------

static void monsteraction(spmonster *m, int framemillis)
{
    // Retired monsters are marked dead, so this also lets go of a foe removed by a reset.
    if(!m->foe || m->foe->lifestate == lifedead)
    {
        m->foe = player;
        m->anger = 0;
    }
    const monsterkind &k = monsterkinds[m->kind];
    if(m->targetyaw > m->yaw)
    {
        while(m->targetyaw > m->yaw + 180)
            m->yaw += 360;
        // Turns half a degree per millisecond, 10 degrees in a 20 ms frame, and the test below
        // stops it at targetyaw.
        m->yaw += float(framemillis) * 0.5f;
        if(m->targetyaw < m->yaw)
            m->yaw = m->targetyaw;
    }
    else
    {
        while(m->targetyaw < m->yaw - 180)
            m->yaw -= 360;
        m->yaw -= float(framemillis) * 0.5f;
        if(m->targetyaw > m->yaw)
            m->yaw = m->targetyaw;
    }
    const float dist = distance(m->origin, m->foe->origin);
    // A distance of zero would divide by zero below. Sleeping monsters keep their pitch.
    if(m->monsterstate != MONSTER_SLEEP && dist > 0)
    {
        float s = (m->foe->origin[2] - m->origin[2]) / dist;
        // Rounding could push the ratio just past 1, where asinf gives no number. A foe 10 higher
        // at a distance of 20 gives 0.5, a pitch of 30 degrees.
        s = s > 1 ? 1 : (s < -1 ? -1 : s);
        m->pitch = asinf(s) * 180.0f / float(M_PI);
    }
    if(m->obstructed)
    {
        m->obstructed = false;
        // Faster kinds jump more readily: speed 15 gives one chance in 1333 for each obstructed
        // frame, speed 24 one in 833.
        if(rnd(20000 / k.speed - 1) == 0)
            m->jumprequest = true;
        else if(m->nextthink < gamemillis && (m->monsterstate != MONSTER_CHASE || rnd(4) == 0))
        {
            // Turns by 90 to 269 degrees and walks that way for 130 to 1130 ms before chasing
            // again.
            m->targetyaw += float(90 + rnd(179));
            transition(m, MONSTER_SEARCH, true, 100, 1000);
        }
    }
    // Yaw 0 faces along +y, and a foe straight along +x gives -90.
    const float foeyaw = -atan2f(m->foe->origin[0] - m->origin[0], m->foe->origin[1] - m->origin[1]) * 180.0f / float(M_PI);
    const vec3 from = makevec3(m->origin[0], m->origin[1], m->origin[2]);
    const vec3 to = makevec3(m->foe->origin[0], m->foe->origin[1], m->foe->origin[2]);
    switch(m->monsterstate)
    {
    case MONSTER_SEARCH:
    case MONSTER_ATTACK:
    case MONSTER_PAIN:
        if(m->nextthink < gamemillis)
            transition(m, MONSTER_CHASE, true, 100, 200);
        break;
    case MONSTER_CHASE:
    {
        // Updated on every frame of the chase, even while nextthink holds back the next decision.
        m->targetyaw = foeyaw;
        if(m->nextthink >= gamemillis)
            break;
        vec3 hit = to;
        if(!worldlineofsight(from, to, hit))
        {
            // With the foe out of sight, the monster keeps walking and looks again after 1040 to
            // 1540 ms.
            transition(m, MONSTER_CHASE, true, 800, 500);
            break;
        }
        const bool melee = k.gun == GUN_FIST || k.gun == GUN_BITE;
        if(!melee || dist < 20)
        {
            // The chance to attack is one in n and falls with distance: certain below 12, one in
            // two at 20, one in six from 60 on. GUN_RIFLE has no such limit, so at 120 its chance
            // is one in 11.
            int n = int(dist) / 12 + 1;
            if(n > 6 && k.gun != GUN_RIFLE)
                n = 6;
            if(rnd(n - 1) == 0 && m->foe->lifestate == lifealive)
            {
                // The target is fixed when aiming starts, so a foe that moves during the aim delay
                // can escape the shot.
                m->attacktarget[0] = hit.x;
                m->attacktarget[1] = hit.y;
                m->attacktarget[2] = hit.z;
                transition(m, MONSTER_AIM, false, k.aimdelay, 10);
                break;
            }
        }
        transition(m, MONSTER_CHASE, true, k.chasedelay, 0);
        break;
    }
    case MONSTER_SLEEP:
    {
        if(editmodeon)
            break;
        // Whole turns bring yaw within 180 degrees of the foe's direction, so the angle below is
        // the smaller one between them.
        while(foeyaw > m->yaw + 180)
            m->yaw += 360;
        while(foeyaw < m->yaw - 180)
            m->yaw -= 360;
        const float angle = fabsf(foeyaw - m->yaw);
        // The nearer the foe, the wider the angle that notices it: at 100 units 80 degrees is
        // enough, at 200 it must be under 45. Within 10 degrees the distance does not matter.
        bool noticed = dist < 32 || (dist < 64 && angle < 135) || (dist < 128 && angle < 90) || (dist < 256 && angle < 45) || angle < 10;
        // A noise replaces only the angle and distance test; waking still needs a clear line to
        // the foe.
        if(!noticed && monsternoiseflag && distance(monsternoisepos, m->origin) < 128)
            noticed = true;
        if(!noticed)
            break;
        vec3 hit = to;
        if(worldlineofsight(from, to, hit))
        {
            transition(m, MONSTER_CHASE, true, 500, 200);
            soundatmonster(29 + int(mtnext() & 1), m);
        }
        break;
    }
    case MONSTER_AIM:
        if(m->nextthink < gamemillis)
        {
            m->lastshottime = 0;
            m->attacking = true;
            // The shot can kill a monster whose script resets the list. This monster is then
            // retired, so the decision ends without moving or changing it further.
            const int32_t generation = monstergeneration;
            fireweapon(m, makevec3(m->attacktarget[0], m->attacktarget[1], m->attacktarget[2]));
            if(generation != monstergeneration)
                return;
            transition(m, MONSTER_ATTACK, false, 600, 0);
        }
        break;
    default:
        break;
    }
    const float v2 = m->velocity[0] * m->velocity[0] + m->velocity[1] * m->velocity[1] + m->velocity[2] * m->velocity[2];
    const float f2 =
        m->fallvelocity[0] * m->fallvelocity[0] + m->fallvelocity[1] * m->fallvelocity[1] + m->fallvelocity[2] * m->fallvelocity[2];
    // A monster at rest on the floor skips the movement and the teleport checks. The velocity
    // limits are on squared lengths, so 0.0001 means a speed of 0.01.
    bool move = m->forwardmove || m->airtime || m->motionstate < motionfloor || v2 > 0.0001f || f2 > 0.0001f;
    if(!move && m->standingon)
    {
        // A resting monster must move again when the body under it dies or leaves the position
        // saved by monsterstandson.
        const dynent *on = m->standingon;
        move = on->lifestate != lifealive || on->origin[0] != m->standingonpos[0] || on->origin[1] != m->standingonpos[1] ||
               on->origin[2] != m->standingonpos[2];
    }
    if(!move)
        return;
    const dynarray<liveentity *> &ents = gameentities();
    for(int tp : monsterteleports)
    {
        if(tp < 0 || tp >= ents.count)
            continue;
        // Worked out anew for each teleport, because an earlier one in the loop may have moved the
        // monster.
        const float feet[3] = {m->origin[0], m->origin[1], m->origin[2] - m->eyelevel};
        if(distance(ents[tp]->o, feet) < 16)
            teleportbody(tp, m);
    }
    // Cleared before the move so that a body the monster has left does not stay its support. With
    // no physics step due, the old support is kept.
    if(stepcount > 0)
        m->standingon = nullptr;
    movebody(m, 1, true);
}

static void sendendgame()
{
    // tickmonsters tests for a total above zero, so this keeps it from ending the map again on
    // later frames.
    monstertotal = 0;
    queuemsg(msg_endgame, "r");
}

void tickmonsters(int framemillis)
{
    freeretiredmonsters();
    if(inmode(M_DMSP) && invasionremaining > 0 && nextmonstertime < gamemillis)
    {
        // True only before the first spawn, so the announcement comes once per invasion.
        if(invasionremaining == monstertotal)
        {
            consoleprinttype(CON_GAMEINFO, "\f2The invasion has begun!");
            emitsound(54, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
        }
        invasionremaining--;
        nextmonstertime = gamemillis + 1000;
        spawnmonster();
    }
    // The total must not be zero, or a map without monsters would end at once. An invasion must
    // also have released its last monster.
    if(killsendsp && monstertotal && !invasionremaining && monsterskilled == monstertotal)
        finishspmap(true);
    // Only a flag already up when the pass begins is lowered at the end. A noise first made during
    // the pass lasts into the next one, where monsters earlier in the list can hear it too.
    const bool noise = monsternoiseflag;
    const int32_t generation = monstergeneration;
    // a death hook may reset the list; a reset ends the pass
    for(int i = 0; i < monsters.count && generation == monstergeneration; i++)
    {
        spmonster *m = monsters[i];
        if(m->lifestate == lifealive)
            monsteraction(m, framemillis);
        else if(m->lifestate == lifedead && gamemillis - m->lastdamagetime < CORPSEFALLMS)
        {
            // Fresh corpses are still moved for two seconds so that they can fall, but no longer
            // walk.
            m->sidemove = m->forwardmove = 0;
            movebody(m, 1, true);
        }
    }
    if(noise)
        monsternoiseflag = false;
}

// ---- pain and death --------------------------------------------------------------------------

void monsterpain(spmonster *m, int damage, gameplayer *attacker)
{
    // A corpse takes no more damage, so a monster is counted as killed once.
    if(!m || m->lifestate != lifealive)
        return;
    if(attacker && attacker->bodytype == bodymonster && attacker != m)
    {
        // Anger grows by one per hit, whatever the damage. Hits from the monster's own kind count
        // half: a loyalty of 6 turns it after 6 hits from another kind, or 12 from its own.
        m->anger++;
        const spmonster *a = monsterofbody(attacker);
        const int anger = a && a->kind == m->kind ? m->anger / 2 : m->anger;
        if(anger >= monsterkinds[m->kind].loyalty)
            m->foe = attacker;
    }
    else if(attacker && attacker->bodytype == bodyplayer)
    {
        // A player becomes the foe at the first hit, and the noise is placed at the wounded
        // monster, not at the player.
        m->foe = attacker;
        m->anger = 0;
        monsternoiseflag = true;
        for(int k = 0; k < 3; k++)
            monsternoisepos[k] = m->origin[k];
    }
    hitfeedback(damage, m, true);
    m->health -= damage;
    const monsterkind &k = monsterkinds[m->kind];
    if(m->health > 0)
    {
        // Pain replaces whatever state was running, so a hit while aiming cancels the shot.
        m->monsterstate = MONSTER_PAIN;
        m->forwardmove = 0;
        m->nextthink = gamemillis + k.paindelay * 130 / 100 + rnd(200);
        soundatmonster(k.painsound, m);
        return;
    }
    m->lifestate = lifedead;
    m->lastdamagetime = gamemillis;
    soundatmonster(k.deathsound, m);
    // Every death counts, even one caused by another monster, and the player's frags are set to
    // the same number.
    monsterskilled++;
    player->frags = monsterskilled;
    monstersremaining = monstertotal - monsterskilled;
    if(monstersremaining >= 1 && monstersremaining <= 5)
        consoleprinttype(CON_GAMEINFO, "\f2only %d monster(s) remaining", monstersremaining);
    // The damage beyond zero health sets the amount: 30 health hit for 50 passes 20.
    gibspray(m->health < 0 ? -m->health : 0, makevec3(m->velocity[0], m->velocity[1], m->velocity[2]), m);
    fixedtext hook;
    formattext(hook, "monster_dead_%d", m->tag);
    // Must stay the last step, as the script may retire every monster, this one included. A
    // monster with tag 5 runs monster_dead_5 if that name exists.
    if(hasident(hook))
        runscript(hook);
}

void damagemonster(int damage, spmonster *m, gameplayer *attacker)
{
    monsterpain(m, damage, attacker);
}

void monsterselfkill(spmonster *m)
{
    // Uses the ordinary damage path with the player as attacker, so the noise, kill count and
    // death script work as they do for a shot.
    monsterpain(m, 400, player);
}

void monsterstandson(spmonster *m, dynent *body)
{
    m->standingon = body;
    // Copies the position, so that monsteraction can later tell whether the body has moved.
    for(int k = 0; k < 3; k++)
        m->standingonpos[k] = body->origin[k];
}

void finishspmap(bool allkilled)
{
    consoleprinttype(CON_GAMEINFO, allkilled ? "\f2you have cleared the map!" : "\f2you reached the exit!");
    sendendgame();
}

// ---- drawing ---------------------------------------------------------------------------------

float monsterfade(const spmonster *m)
{
    if(m->lifestate == lifealive)
        return 1;
    const int since = gamemillis - m->lastdamagetime;
    if(since >= CORPSEGONE)
        return -1;
    // Corpses stay solid for 9 seconds and fade during the tenth: 9250 ms after death gives 0.75.
    // From 10 seconds on the result is -1, which drawmonsters takes as don't draw.
    const float t = float(since - CORPSEFADESTART) / 1000.0f;
    return t < 0 ? 1 : (t < 1 ? 1 - t : 0);
}

void drawmonsters()
{
    for(spmonster *m : monsters)
    {
        const float fade = monsterfade(m);
        if(fade < 0)
            continue;
        const monsterkind &k = monsterkinds[m->kind];
        // No count goes to drawcharacter, so the zeroed second entry is there to end the list.
        tagattachment a[2] = {};
        int n = 0;
        if(k.weaponmodel)
        {
            a[0].tag = "tag_weapon";
            a[0].name = k.weaponmodel;
            a[0].anim = 160;
            a[0].basetime = 0;
            n = 1;
        }
        drawcharacter(m, k.modeldir, n ? a : nullptr, 0, m->monsterstate == MONSTER_ATTACK ? -14 : 0, 300, m->lastshottime,
                      m->lastdamagetime, fade, false);
    }
}

void loadmonsterassets()
{
    for(const monsterkind &k : monsterkinds)
        queuemodelpreload(k.modeldir);
    // The range starts with the two waking sounds, 29 and 30, and is loaded in every mode.
    for(int i = 29; i <= 49; i++)
        cachegamesound(i);
    if(!modevalid(gamemode))
        return;
    // The sound that announces the invasion.
    if(inmode(M_DMSP))
        cachegamesound(54);
    if(inmode(M_CLASSICSP))
        cachegamesound(59);
}

// ---- the time score ----------------------------------------------------------------------------

void showsptimescore(int accuracy)
{
    consoleprinttype(CON_GAMEINFO, "\f2--- single player time score: ---");
    const int64_t scale = gamespeedscale(1000);
    // 64 bits: hours on a map would overflow the product in 32
    const int64_t elapsed = int64_t(gamemillis) - int64_t(mapstarttime);
    // A scale of 100000 gives plain elapsed seconds, and half of that doubles them. A scale of
    // zero or less uses the elapsed time, which avoids dividing by zero.
    const int64_t taken = scale > 0 ? elapsed * 100 / scale : elapsed / 1000;
    if(taken)
        consoleprinttype(CON_GAMEINFO, "\f2time taken: %d seconds (%d simulated seconds)", int(taken), int(elapsed / 1000));
    int64_t total = taken;
    const int64_t deathpenalty = int64_t(player->deaths) * 60;
    if(deathpenalty)
        consoleprinttype(CON_GAMEINFO, "\f2time penalty for %d deaths (1 minute each): %d seconds", player->deaths, int(deathpenalty));
    total += deathpenalty;
    const int64_t remainpenalty = int64_t(monstersremaining) * 10;
    if(remainpenalty)
        consoleprinttype(CON_GAMEINFO, "\f2time penalty for %d monsters remaining (10 seconds each): %d seconds", monstersremaining,
                         int(remainpenalty));
    total += remainpenalty;
    // Skill 3 costs 140 seconds and skill 10 nothing. For example, 300 seconds, 2 deaths, 4
    // monsters left, skill 3 and 65 percent accuracy make 300 + 120 + 40 + 140 + 35 = 635.
    const int64_t skillpenalty = 200 - 20 * int64_t(skill);
    if(skillpenalty)
        consoleprinttype(CON_GAMEINFO, "\f2time penalty for lower skill level (20 seconds each): %d seconds", int(skillpenalty));
    total += skillpenalty;
    const int64_t misspenalty = 100 - int64_t(accuracy);
    if(misspenalty)
        consoleprinttype(CON_GAMEINFO, "\f2time penalty for missed shots (1 second each %%): %d seconds", int(misspenalty));
    total += misspenalty;
    int64_t best = total;
    fixedtext name;
    formattext(name, "bestscore_%s", curmapname());
    const char *stored = aliastext(name);
    // Without a stored score this run becomes the best. Lower is better, so a stored one wins only
    // when it is smaller.
    if(stored && stored[0])
    {
        const long old = strtol(stored, nullptr, 0);
        if(old < best)
            best = old;
    }
    fixedtext text;
    formattext(text, "%lld", (long long)best);
    setaliastext(name, text);
    consoleprinttype(CON_GAMEINFO, "\f2TOTAL SCORE (time + time penalties): %d seconds (best so far: %d seconds)", int(total), int(best));
}

// ---- script commands -----------------------------------------------------------------------------

static void nummonsterscmd(int32_t *tag, int32_t *state)
{
    int n = 0;
    for(const spmonster *m : monsters)
    {
        if(m->tag != *tag)
            continue;
        const bool dead = m->lifestate == lifedead;
        // State 1 counts the dead, anything above 1 counts both, and 0 or less counts the living.
        // Invasion monsters all have tag 0.
        if(*state > 1 || (*state == 1 ? dead : !dead))
            n++;
    }
    returnint(n);
}

static void endspcmd()
{
    // Ends the map as reached by the exit, whatever number of monsters is left.
    finishspmap(false);
}
