// The client's view of a mode family: the interface the game client asks, the current view and the helpers the views share.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/wirecode.h"

struct gameplayer;
struct botgoal;
struct botinterest;

// A modeview holds the rules and pictures of one family of game modes. The
// capture, flag and skull-collector families each have exactly one, a static
// object living from program start to exit; its lists stay empty until the
// first game of its mode and are rebuilt only by its next setupfrommap.
// `currentmodeview` points at the view of the current mode, or is null for
// every other mode; it never owns the object. Every caller tests it for null
// and does the plain behaviour without a view. Main thread only.

// A team's score as the scoreboard lists it; the name is not owned.
struct teamscorepair
{
    const char *team;
    int32_t score;
};

class modeview
{
public:
    virtual ~modeview() {}

    // ---- game start
    virtual void loadassets() {}
    virtual void setupfrommap() {}

    // ---- drawing
    // Width the console's top lines leave free for the mode's HUD.
    virtual int consolecut(int, int) { return 0; }
    virtual void drawhud(gameplayer *, int, int) {}
    virtual void drawworld() {}

    // ---- players
    virtual void playerspawned(gameplayer *) {}
    virtual void checkplayer(gameplayer *) {}
    // Seconds until p may respawn; negative: no wait and no countdown.
    virtual int spawndelay(const gameplayer *) { return 0; }
    virtual void choosespawn(gameplayer *p);
    // Appends the mode's set-up list to the item report.
    virtual void writeinit(packetbuffer &) {}
    virtual void playerremoved(gameplayer *) {}
    virtual void gameended() {}

    // ---- scores
    virtual bool fragshidden() const { return false; }
    virtual int scoreofteam(const char *) const { return 0; }
    virtual void teamscorelist(dynarray<teamscorepair> &) const {}

    // ---- bots
    virtual void botfindtargets(gameplayer *, botgoal *, dynarray<botinterest> &) {}
    virtual bool botcheckgoal(gameplayer *, botgoal *) { return false; }
    virtual bool botdefend(gameplayer *, botgoal *) { return false; }
    virtual bool botpursue(gameplayer *, botgoal *) { return false; }
};

extern modeview *currentmodeview;

// ---- choosing the view
// The view of a mode: capture bit first, then flags, then skull collector;
// null for every other mode and for numbers outside the mode table.
modeview *modeviewformode(int32_t mode);
// Game start: chooses the current view and, when there is one, runs its
// loadassets and setupfrommap.
void startmodeview();

// ---- shared rules
// 1 for "good", 2 for "evil", 0 for any other name.
int teamindex(const char *team);
// Whole seconds left of the five seconds after p's death, at least 0.
int fivesecondrule(const gameplayer *p);
// The mode bits of the current game (0 for an invalid mode).
int32_t currentmodebits();
// The team's text: own when it is the local player's team, else other (the
// team's own name when other is null), coloured by that in team modes when
// teamcolortext is on. One buffer per call, reused after a few calls.
const char *viewteamphrase(const char *own, const char *team, const char *other);
// The player's display name, "you" for the local player, in its team colour.
const char *viewplayername(const gameplayer *p);
// Appends the coordinates x 16, truncated, as wire-coded ints.
void writecoordinates(packetbuffer &p, const float *o);
// A bot's goal set by a view: the current goal is reused (as this kind,
// target kind and target, started now) when it pursues a mode object or
// goes to a waypoint; otherwise a new goal is pushed.
void refreshbotgoal(gameplayer *bot, int kind, int targetkind, int target);
// A sound of the game table without a position.
void playmodesound(int n, const float *position);
