// The client's view of the skull collector modes: bases, loose skulls and team scores, touches, the server's skull events, drawing and the bots' goals.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/wirecode.h"
#include "engine/physics/physics.h"
#include "game/modeview.h"

// Each team ("good" 1, "evil" 2) owns bases, made from the map's "flag"
// entities of team 1 or 2 at game start (at most 20). Dead players drop
// skulls; the server decides every take, deposit, theft and expiry and the
// view keeps its copy: the loose skulls by the server's ids (removed by
// moving the last into the gap) and both team scores. A skull's team may be
// negative: -t matches every team index but t. Set-up empties everything;
// the server's msg_skullsetup then adds the skulls already lying. A bot's
// mode object is a base i as -(i + 1) or a skull by its id (positive).
// Main thread only.

enum
{
    MAXSKULLBASES = 20,
    MAXCARRIEDSKULLS = 5
};

struct skullbase
{
    int32_t index;
    int32_t team;
    float position[3];
    int32_t stealtime; // gamemillis of the last deposit or theft here
    float skullpos[3]; // where its skull floats
    char scoretext[16];
    bodylight light;
};

struct looseskull
{
    int32_t id;
    int32_t team;
    int32_t landtime;
    float position[3];
    bodylight light;
};

class collectview : public modeview
{
public:
    dynarray<skullbase> bases;
    int32_t scores[2] = {0, 0};
    dynarray<looseskull> skulls;

    ~collectview() override;

    void loadassets() override;
    int consolecut(int w, int h) override;
    void drawhud(gameplayer *d, int w, int h) override;
    void drawworld() override;
    void setupfrommap() override;
    void checkplayer(gameplayer *p) override;
    int spawndelay(const gameplayer *p) override;
    void choosespawn(gameplayer *p) override;
    void writeinit(packetbuffer &p) override;
    bool fragshidden() const override { return true; }
    int scoreofteam(const char *team) const override;
    void teamscorelist(dynarray<teamscorepair> &list) const override;
    void botfindtargets(gameplayer *bot, botgoal *goal, dynarray<botinterest> &list) override;
    bool botcheckgoal(gameplayer *bot, botgoal *goal) override;
    bool botpursue(gameplayer *bot, botgoal *goal) override;

    // ---- the server's messages; ids and indices not in the lists change no skull or base
    // msg_skullsetup: the scores (when takescores), the skulls lying and the
    // carried counts, each list read up to its end or the over-read mark.
    void readskullsetup(bytebuffer &p, bool takescores);
    void skulltaken(gameplayer *p, int id, int carried);
    // One skull of msg_skullsdropped; first marks the message's first.
    void skullsdropped(gameplayer *p, int id, int team, float yaw, const float *at, bool first);
    void skullsbanked(gameplayer *p, int base, int deposited, int team, int score, int flags);
    void skullexpired(int id);
    // One pair of msg_skullsstolen; first marks the message's first pair.
    void skullstolen(gameplayer *p, int thiefteam, int base, int robbedteam, int robbedscore, const float *at, int id, float yaw,
                     bool first);

    // Places a skull from the point along the yaw and onto the floor; the
    // new skull, or null when no floor holds it or it lands below 0.
    looseskull *placeskull(const float *at, float yaw, int id, int team);
    // The index of the skull with that id, -1 when none.
    int findskull(int id) const;

private:
    bool validbase(int i) const { return i >= 0 && i < bases.count; }
    void removeskull(int i);
    void bankburst(const float *at, int team);
};

extern collectview collectmodeview;

// Whether a skull of that team is the bot's own (team index B): its team is
// B, or it is below 1 and not -B.
bool ownskull(int skullteam, int botteam);
