// The client's view of the flag modes (ctf, protect, hold): its copy of the server's flags and scores, flag touches, flag events and spawn choice.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/wirecode.h"
#include "game/modeview.h"

// In ctf and protect the flags come from the map's "flag" entities (at most
// 20); in hold the possible spots come from its "base" entities (at most
// 100) and the one neutral flag moves between them as the server says.
// setupfrommap rebuilds everything at game start; afterwards only the
// server's messages change a flag. A flag's index is its bit in every
// player's flagstouched, which keeps a player from asking for a flag again
// before it has been 16 units away. A drop location whose x is below 0 has
// no valid place: such a flag is neither drawn, shown, touched nor used for
// spawns. Main thread only.

enum
{
    MAXFLAGS = 20,
    MAXHOLDSPAWNS = 100
};

struct holdspawn
{
    float position[3];
    float lightcolour[3];
    float lightdir[3];
};

struct ctfflag
{
    int32_t flagid;
    int32_t flagversion;
    int32_t spawnindex;
    float droplocation[3];
    float spawnlocation[3];
    int32_t flagteam; // 1 "good", 2 "evil", 0 neutral (hold)
    int32_t dropped;
    int32_t owntime;
    gameplayer *carrier; // not owned; cleared when the carrier leaves
    float dropangle;
    float spawnangle;
    float lightcolour[3];
    float lightdir[3];
    float interpstart[3];
    float interpangle;
    int32_t interptime; // 0: no smoothing
    int32_t visiblesince; // 0 hidden; -1000 visible since before the game
};

class ctfview : public modeview
{
public:
    dynarray<holdspawn> holdspawns;
    dynarray<ctfflag> flags;
    int32_t goodscore = 0;
    int32_t evilscore = 0;

    ~ctfview() override;

    void loadassets() override;
    void setupfrommap() override;
    int consolecut(int w, int h) override;
    void checkplayer(gameplayer *p) override;
    void playerspawned(gameplayer *p) override;
    void playerremoved(gameplayer *p) override;
    int spawndelay(const gameplayer *p) override;
    void choosespawn(gameplayer *p) override;
    void writeinit(packetbuffer &p) override;
    bool fragshidden() const override { return true; }
    int scoreofteam(const char *team) const override;
    void teamscorelist(dynarray<teamscorepair> &list) const override;
    void drawhud(gameplayer *d, int w, int h) override;
    // The flag models, their fade and the protect tethers.
    void drawworld() override;
    // The model a flag is drawn with now.
    const char *flagmodel(const ctfflag &f) const;
    // 0.3 while hidden, fading in to 1 over the second after it became visible.
    float flagtransparency(const ctfflag &f) const;

    // ---- bots: flag goals (the hooks' file is modebots.cpp)
    void botfindtargets(gameplayer *bot, botgoal *goal, dynarray<botinterest> &list) override;
    bool botcheckgoal(gameplayer *bot, botgoal *goal) override;
    bool botdefend(gameplayer *bot, botgoal *goal) override;
    bool botpursue(gameplayer *bot, botgoal *goal) override;
    // Where a bot heads with a flag it carries; true when a goal was set.
    bool flaggohome(gameplayer *bot, botgoal *goal);
    // Where a flag is for the bots: shown with its carrier, dropped, or home.
    void botflagplace(const ctfflag &f, float *place) const;

    // ---- the server's messages; flag indices outside the list change no flag
    // msg_flagsetup: always read whole; applied only when apply is true.
    // False on an over-read.
    bool flagsetupread(bytebuffer &p, bool apply);
    void flagtaken(gameplayer *p, int flag, int version);
    void flagdropped(gameplayer *p, int flag, int version, const float *at);
    void flagreturned(gameplayer *p, int flag, int version);
    void flagreset(int flag, int version, int spawnindex, int team, int score);
    void flagscored(gameplayer *p, int relay, int relayversion, int goal, int goalversion, int goalspawn, int team, int score,
                    int flagcount);
    void flaghidden(int flag, int value);

    // Where the flag is shown now and its yaw, smoothed over 500 ms after a move.
    void flagdisplayposition(const ctfflag &f, float *position, float &yaw) const;
    // The place a flag is touched at, false when it has none (carried, or
    // dropped without a valid place).
    bool flagplace(const ctfflag &f, float *place) const;
    // Whether the flag takes part in touches (ctf/protect: team 1 or 2;
    // hold: placed at a spot).
    bool usableflag(const ctfflag &f) const;
    // Hold: a spot next to a carried or dropped flag; false when none fits.
    bool holdspawnnearflag(gameplayer *p);

    bool validflag(int flag) const { return flag >= 0 && flag < flags.count; }

private:
    void setholdspawn(ctfflag &f, int index);
    void setteamscore(int team, int score);
    const char *flagname(const ctfflag &f) const;
    void clearflagbits(int flag);
};

extern ctfview flagmodeview;
