// The single-player monsters: kinds, spawning, their per-frame decisions, pain and death, drawing and the time score.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "game/player.h"

// A monster is a game body of body type 1 that lives only in this client.
// `monsters` owns every one of them from setupmonsters (or its invasion
// spawn) to the next setupmonsters; a dead monster stays in the list, falls
// for 2 s and fades out 9 to 10 s after its death. The counters are reset
// by setupmonsters. Main thread only.

// Decision states.
enum
{
    MONSTER_IDLE = 0,
    MONSTER_SEARCH = 1,
    MONSTER_CHASE = 2,
    MONSTER_ATTACK = 3,
    MONSTER_PAIN = 4,
    MONSTER_SLEEP = 5,
    MONSTER_AIM = 6
};

enum
{
    MONSTERKINDS = 9
};

struct spmonster : gameplayer
{
    int32_t monsterstate = MONSTER_SLEEP;
    int32_t kind = 0;
    int32_t tag = 0; // names the "monster_dead_%d" hook
    gameplayer *foe = nullptr;
    float targetyaw = 0; // degrees it turns towards
    int32_t nextthink = 0; // gamemillis of the next timed decision
    float attacktarget[3] = {0, 0, 0};
    int32_t anger = 0; // hits from other monsters since it chose its foe
    dynent *standingon = nullptr;
    float standingonpos[3] = {0, 0, 0};
};

struct monsterkind
{
    int16_t gun, speed, health, frequency, aimdelay, chasedelay, paindelay, loyalty, size, bodyweight, painsound, deathsound;
    const char *displayname;
    const char *modeldir;
    const char *weaponmodel; // null for none
};

extern const monsterkind monsterkinds[MONSTERKINDS];

// ---- state -----------------------------------------------------------------------------------
// Reset by setupmonsters.

extern dynarray<spmonster *> monsters;
extern int32_t monstertotal;
extern int32_t monsterskilled;
extern int32_t monstersremaining;
extern int32_t invasionremaining;
extern int32_t nextmonstertime;
extern dynarray<int32_t> monsterteleports;
extern bool monsternoiseflag;
extern float monsternoisepos[3];

extern int32_t skill;
extern int32_t killsendsp;

// ---- the game's calls --------------------------------------------------------------------------

// At every game start and when edit mode is entered in classic single player.
void setupmonsters();
// Once per frame with this frame's game time step in ms.
void tickmonsters(int framemillis);
// From the game's drawing of bodies.
void drawmonsters();
// Queues the monster models and caches their sounds.
void loadmonsterassets();
void monsterpain(spmonster *m, int damage, gameplayer *attacker);
void damagemonster(int damage, spmonster *m, gameplayer *attacker);
void monsterselfkill(spmonster *m);
void monsterstandson(spmonster *m, dynent *body);
// Ends the single-player map (an exit trigger, endsp or all killed).
void finishspmap(bool allkilled);
// At intermission in the single-player modes; accuracy in percent.
void showsptimescore(int accuracy);

// ---- queries -----------------------------------------------------------------------------------

// The monster of a body, null when the body is none of ours.
spmonster *monsterofbody(const dynent *d);
// The transparency a monster is drawn with: 1 alive, 1 down to 0 between 9
// and 10 s after its death; -1 when it is not drawn at all.
float monsterfade(const spmonster *m);
