// The client's view of the capture modes: its copy of the server's bases and team scores, capture messages, ammunition requests and spawn choice.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/wirecode.h"
#include "game/modeview.h"

// One base per "base" entity, in entity order, made by setupfrommap at game
// start and changed afterwards only by the server's messages. A base whose
// ammo type is outside 1..6 stays listed (the server is told of it) but is
// never drawn, shown, tethered, refilled or spawned at. Team scores keep the
// order in which the server first named each team. Main thread only.

enum
{
    BASETEXTLEN = 260, // names keep at most 259 characters
    MAXSTOREDAMMO = 5  // packs a base holds, as the server keeps them
};

struct capturebase
{
    float position[3];
    char owner[BASETEXTLEN];
    char enemy[BASETEXTLEN];
    float ammoposition[3];
    char name[BASETEXTLEN];
    char info[BASETEXTLEN]; // the label; rebuilt each frame while drawn
    float lightcolour[3];
    float lightdir[3];
    int32_t ammotype;
    int32_t storedammo;
    int32_t converted; // full at 14 for a neutral base, 28 for an owned one
};

struct capturescore
{
    char name[BASETEXTLEN];
    int32_t score;
};

class captureview : public modeview
{
public:
    dynarray<capturebase> bases;
    dynarray<capturescore> scores;

    ~captureview() override;

    void loadassets() override;
    void setupfrommap() override;
    int consolecut(int w, int h) override;
    void checkplayer(gameplayer *p) override;
    int spawndelay(const gameplayer *p) override;
    void choosespawn(gameplayer *p) override;
    void writeinit(packetbuffer &p) override;
    bool fragshidden() const override { return true; }
    int scoreofteam(const char *team) const override;
    void teamscorelist(dynarray<teamscorepair> &list) const override;
    void drawhud(gameplayer *d, int w, int h) override;
    // Tethers, glows, labels and meters (the base models come with the model drawing).
    void drawworld() override;
    // Rebuilds the base's label into its info; the meter's kind (0 none) and colours.
    void baselabel(int index, int &meterkind, int &metercolour, int &meterfill, int &textcolour);

    // ---- bots: guard goals at bases (the hooks' file is modebots.cpp)
    void botfindtargets(gameplayer *bot, botgoal *goal, dynarray<botinterest> &list) override;
    bool botdefend(gameplayer *bot, botgoal *goal) override;
    bool botpursue(gameplayer *bot, botgoal *goal) override;

    // ---- the server's messages
    // msg_basestate; an index outside the list is ignored.
    void basestateupdate(int index, const char *owner, const char *enemy, int converted, int ammo);
    // msg_basepoints; the score is kept whatever the index.
    void basescoreupdate(int index, const char *team, int score);
    // msg_basesetup from the server: reads the whole list; the bases it
    // names that exist take its fields silently. False on an over-read.
    bool basesetupread(bytebuffer &p);

private:
    float dangerdistance(const capturebase &b) const;
    // The base p spawns near, -1 for none.
    int chosenspawnbase(const gameplayer *p) const;
};

extern captureview capturemodeview;

// Whether the base takes part in anything (ammo type 1..6).
bool validbase(const capturebase &b);
