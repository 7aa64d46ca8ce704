// What the mode views ask of the bots' goal machinery: routing, guarding, targeting, interest picking and wandering.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "game/bots/botrecords.h"

// The mode views only say which objects, radii, modes and scores a bot's
// goal gets; the machinery that carries them out belongs to the bots. Until
// that lands these calls are a recording stand-in: each call is appended to
// `botservicecalls` and answers `botserviceanswer` (false by default, so a
// bot ignores mode goals it cannot follow). Main thread only.

enum
{
    BOTCALL_ROUTE = 0,
    BOTCALL_DEFENDSPOT,
    BOTCALL_TARGETENEMY,
    BOTCALL_ASSIST,
    BOTCALL_PICKINTEREST,
    BOTCALL_WANDER,
    BOTCALL_KINDS
};

// One call as the stand-in saw it.
struct botservicecall
{
    int32_t kind;
    gameplayer *bot;
    float position[3];
    float guardradius, walkradius; // botdefendspot; botwander's two values
    int32_t mode;                  // botdefendspot's mode, botassistinterests' all-team-mates flag
    gameplayer *enemy;             // bottargetenemy
};

extern dynarray<botservicecall> botservicecalls;
// The answer of each kind of call.
extern bool botserviceanswer[BOTCALL_KINDS];

// ---- the operations ------------------------------------------------------------------

// Routes the bot to the waypoint nearest the position; true when routed.
bool routebottopoint(gameplayer *bot, botgoal *goal, const float *position, int retry, int flag);
// True when the bot's health is low for its skill.
bool botlowhealth(const gameplayer *bot);
// Appends the client numbers of the bots (team mates only when asked) whose
// current goal is (kind, targetkind, target); true when any was found.
bool botswithgoal(dynarray<int> &out, const gameplayer *bot, int kind, int targetkind, int target, bool teammatesonly);
// Guards the place with a guard and a walk radius in the given mode.
bool botdefendspot(gameplayer *bot, botgoal *goal, const float *position, float guardradius, float walkradius, int mode);
// Makes the player the bot's enemy (refused for team mates).
bool bottargetenemy(gameplayer *bot, botgoal *goal, gameplayer *enemy, int how);
// Adds interests that help team mates (all of them, or the living only).
void botassistinterests(gameplayer *bot, botgoal *goal, dynarray<botinterest> &list, bool allteammates);
// Picks the best interest of the list as the bot's goal; false when none.
bool botpickinterest(gameplayer *bot, botgoal *goal, dynarray<botinterest> &list);
// Picks a waypoint to wander to within the two bounds; afterwards the bot's
// route starts with it. False when none was found.
bool botwander(gameplayer *bot, botgoal *goal, float mindist, float maxdist);

// ---- shared by the mode views' hooks ---------------------------------------------------

// Reuses the current goal when it is (pursue, mode object) or (go to,
// waypoint): its target set, start now, idle 0, override off; otherwise
// pushes a new goal of that kind on the stack.
void refreshbotgoal(gameplayer *bot, botgoal *goal, int kind, int targetkind, int target);
