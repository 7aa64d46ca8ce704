// The flag modes' server rules: capture the flag, protect and hold — taking, dropping, returning, scoring and hiding flags.
#pragma once

#include <cstdint>

#include "base/bufferview.h"
#include "base/dynarray.h"
#include "game/rules/moderules.h"

// Capture the flag (M_CTF alone) brings the enemy flag to one's own flag at
// home; protect (M_CTF|M_PROTECT) scores by touching the enemy flag and
// carries the own one to safety; hold (M_CTF|M_HOLD) scores by holding the
// one neutral flag for 20 seconds. Flags come from the map's flag entities
// (type 30, second attribute the team), hold spawns from base entities (type
// 24), or from the first matching client's msg_flagsetup. The flag clocks
// run on gamemillis. A team's tenth point ends the game. Main thread only.

enum
{
    MAXFLAGS = 20,
    MAXHOLDSPAWNS = 100
};

struct holdspawn
{
    float o[3];
};

struct flagstate
{
    int32_t flagid;
    int32_t flagversion; // every change counts; clients name the version they saw
    int32_t spawnindex;  // hold: its place in holdspawns, else -1
    float droplocation[3];
    float spawnlocation[3];
    int32_t flagteam; // 1 "good", 2 "evil", 0 the hold flag
    int32_t droptime; // gamemillis of the drop, 0 when not lying around
    int32_t owntime;  // gamemillis when taken
    int32_t carrier;  // client number, -1 none
    int32_t dropcount; // takes back in a row by the dropper; INT32_MAX after a penalised drop
    int32_t dropper;  // who caused the last drop, -1 none
    int32_t hiddentime; // protect: gamemillis when hidden at home, 0 visible
};

class ctfrules : public moderules
{
public:
    dynarray<holdspawn> holdspawns;
    dynarray<flagstate> flaglist;
    int32_t teamflagscores[2] = {0, 0};
    bool flagsunknown = true;

    ~ctfrules() override;

    void onleavegame(clientrecord *record, bool disconnecting) override;
    bool mayspawn(clientrecord *record, bool connecting) override;
    void ondeath(clientrecord *victim, clientrecord *actor) override;
    bool maychangeteam(clientrecord *record, const char *oldteam, const char *newteam) override;
    void onchangeteam(clientrecord *record, const char *oldteam, const char *newteam) override;
    void writemodewelcome(clientrecord *record, packetbuffer &p, bool connecting) override;
    void updatemode() override;
    void cleanupmode() override;
    void setupmode() override;
    void onnewmap() override;
    bool hidesfrags() override { return true; }
    int teamscoreof(const char *team) override;
    void listteamscores(dynarray<teamscorepair> &scores) override;

    // msg_flagtaken: the player touches flag i as it saw it at version.
    void takeflag(clientrecord *record, int i, int version);
    // Flag i is scored, with j the carried flag brought home (-1 none).
    void scoreflag(clientrecord *record, int i, int j);
    // msg_flagdropask, deaths and leaving: the record's flags fall (penalty
    // actor: a team mate who killed the carrier, or null).
    void dropflags(clientrecord *record, clientrecord *penaltyactor);
    // msg_flagsetup from a client; taken only with commit while unknown.
    void parseflags(bytebuffer &p, bool commit);

private:
    void reset(bool unknown);
    void clearmarks(const clientrecord *record);
    void returnflag(int i);
    void spawnholdflag(int i);
    void addholdflag();
    void addflag(int team, const float *position);
    int32_t *scoreslot(int team);
};

extern ctfrules ctfmoderules;
