// A bot's mind: its senses, enemies and interests, the routing of its goals, its aim, fire and movement, and the per-frame cycle that runs every bot this client owns.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "game/bots/botrecords.h"

// Everything here works on a gameplayer with a botinfo (`botrecord`) and on
// the goal entry the caller is handling. Distances are world units; a body's
// "eye" is its origin, its "feet" the origin lowered by its eye height. Main
// thread only; the scratch lists are shared and emptied at each use.
// Operations that set a goal (targeting, interests, botfight) may push onto
// the goal stack and so move it: a goal pointer held across such a call is
// found again by its index.

struct gameplayer;

// Views and aims are kept in degrees.
const float degreesperradian = 57.2957795f;

// ---- perception and geometry ---------------------------------------------------------------

// The squared distance of two points.
float squaredist(const float *a, const float *b);
// A body's feet: its origin lowered by its eye height.
void feetof(const gameplayer *d, float *feet);

// e exists, is not b, b is not dead, no intermission, e is alive and not b's team mate.
bool botfoe(const gameplayer *b, const gameplayer *e);
// Within maxdist, within the pitch limit lim1 and the yaw limit lim2 of the
// view (degrees), and not blocked; the blocking point goes to out.
bool botcansee(const float *from, float yaw, float pitch, const float *to, float *out, float maxdist, float lim1, float lim2);
// The bot form: its eye and view, its view field; false when dead, in
// intermission, or when its current goal is a wait goal.
bool botcanseepoint(const gameplayer *bot, const float *to, float *out);
// Where the bot aims on the target, its aim error included.
void botaimpoint(gameplayer *bot, const gameplayer *target, float *out);
float weaponmindist(int gun);
float weaponmaxdist(int gun);
// True when the squared distance lies within the gun's band (both ends inclusive).
bool weaponreaches(int gun, float distsquared);
bool botlowhealth(const gameplayer *bot);

// ---- enemies ---------------------------------------------------------------------------------

bool bottargetenemy(gameplayer *bot, botgoal *goal, gameplayer *enemy, int pursue);
bool botfindenemy(gameplayer *bot, botgoal *goal, int pursue, bool any);
bool botfindenemywithin(gameplayer *bot, botgoal *goal, int pursue, bool any, float maxdist);
bool bottargetnearest(gameplayer *bot, botgoal *goal, float dist, int pursue);
// Every damage that reaches a living player.
void botreacttohit(gameplayer *victim, gameplayer *attacker);
// The client numbers of the bots (other than d) whose current goal matches;
// a negative kind, target kind or target matches anything. count, when given,
// gets the players counted (d included).
bool botswithgoal(dynarray<int> &out, const gameplayer *d, int kind, int targetkind, int target, bool teamonly, int *count = nullptr);

// ---- goals and routing ---------------------------------------------------------------------

// Retargets the current goal when it has this kind and target kind, takes a
// wander goal's place, or pushes a new goal.
void botsetgoal(gameplayer *bot, int kind, int targetkind, int target);
bool routebottopoint(gameplayer *bot, botgoal *goal, const float *point, bool keep, int routemode);
bool botrouteretry(gameplayer *bot, botgoal *goal, int node, bool keep, int routemode);
bool botwanderfrom(gameplayer *bot, botgoal *goal, const float *point, float mindist, float maxdist);
bool botwander(gameplayer *bot, botgoal *goal, float mindist, float maxdist);
bool botpatrol(gameplayer *bot, botgoal *goal, const float *spot, float radius, float wanderdist, int mode, bool retry);
bool botdefendspot(gameplayer *bot, botgoal *goal, const float *spot, float radius, float walkradius, int mode);

// ---- interests -------------------------------------------------------------------------------

void addentityinterest(gameplayer *bot, int entityindex, dynarray<botinterest> &list);
void addallentityinterests(gameplayer *bot, dynarray<botinterest> &list);
void botassistinterests(gameplayer *bot, botgoal *goal, dynarray<botinterest> &list, bool all, bool far);
bool botfindinterests(gameplayer *bot, botgoal *goal, bool force);
bool botpickinterest(gameplayer *bot, botgoal *goal, dynarray<botinterest> &list, bool force);
// An item appeared again (msg_itemappears).
void botitemspawned(int entityindex);

// ---- aim, fire and movement ------------------------------------------------------------------

enum
{
    BOTAIM_NONE = 0,  // no enemy engaged
    BOTAIM_TURN = 1,  // an enemy is remembered and turned toward
    BOTAIM_AIM = 2,   // aiming at an enemy
    BOTAIM_SHOOT = 3, // shooting
};

bool botfight(gameplayer *bot, botgoal *goal);
int botaimandmove(gameplayer *bot, botgoal *goal);
void botturn(float &yaw, float &pitch, float targetyaw, float targetpitch, float fraction, float pitchfactor);
bool botgunreaches(gameplayer *bot, const gameplayer *e, int gun);
bool botcanfire(gameplayer *bot, const gameplayer *e);
bool botaimready(gameplayer *bot, botgoal *goal, const gameplayer *e, float yaw, float pitch, float distsquared);
bool botfollowroute(gameplayer *bot, botgoal *goal);
int botclosestroutenode(gameplayer *bot);
int botsetmovepoint(gameplayer *bot, int node, bool arrivaltest);
bool botrandomwalk(gameplayer *bot, botgoal *goal, int length);
int botrandomneighbour(gameplayer *bot, int node);
void botjump(gameplayer *bot, botgoal *goal, const float *point);

// ---- the cycle -------------------------------------------------------------------------------

// The 1-based players-list number of the bot thinking this frame; 0 between cycles.
extern int32_t thinkturn;

void buildbotavoid();
void botthink(gameplayer *bot, bool run);
bool botwaitgoal(gameplayer *bot, botgoal *goal);
bool botdefendgoal(gameplayer *bot, botgoal *goal);
bool botpursuegoal(gameplayer *bot, botgoal *goal);
bool botinterestgoal(gameplayer *bot, botgoal *goal);
void botmoveframe(gameplayer *bot, botgoal *goal);
// The watchdogs of a bot that moved on a goal it is not guarding.
void botcheckstuck(gameplayer *bot);
// A bot standing on its wait goal (it finds nothing it can reach): one that
// did not move this frame counts its standing on the node watchdog, so it
// starts over and in the end kills itself, as a blocked bot does.
void botcheckidle(gameplayer *bot, bool moved);
// From the world drawing, main pass only.
void botdebugdraw();
void drawbotroute(gameplayer *bot, float lift);
