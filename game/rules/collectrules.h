// The collect modes' server rules: skulls dropped at deaths, picked up, banked at the enemy base and stolen back.
#pragma once

#include <cstdint>

#include "base/bufferview.h"
#include "base/dynarray.h"
#include "game/rules/moderules.h"

// Every death drops the victim's own skull (its team t) and, unless it was a
// suicide or team kill, one skull per skull it carried (team -t: its own team
// collects those back). A player carries at most 5 and banks them at the
// enemy team's base; with nothing to bank it steals one back from there.
// Loose skulls expire after 10 seconds. Bases come from the map's flag
// entities (type 30, second attribute the team) or the first matching
// client's msg_skullsetup. A team's 50th point ends the game. Main thread
// only.

enum
{
    MAXSKULLBASES = 20,
    MAXSKULLS = 5
};

struct collectbase
{
    int32_t baseid;
    int32_t baseteam; // 1 "good", 2 "evil"
    float baseposition[3];
    int32_t laststeal; // mapmillis of the last bank or steal there, 0 none
};

struct skullstate
{
    int32_t skullid;
    int32_t skullteam;
    int32_t droptime; // gamemillis
    float skullposition[3];
    int32_t yaw;
    // Client number of the dropper; INT32_MIN once it left; ~b for a skull
    // stolen from base b.
    int32_t skulldropper;
};

class collectrules : public moderules
{
public:
    dynarray<collectbase> bases;
    int32_t teamskullscores[2] = {0, 0};
    dynarray<skullstate> skulllist;
    int32_t lastskullid = 0;
    bool basesunknown = true;

    ~collectrules() override;

    void onleavegame(clientrecord *record, bool disconnecting) override;
    bool mayspawn(clientrecord *record, bool connecting) override;
    void ondeath(clientrecord *victim, clientrecord *actor) override;
    bool maychangeteam(clientrecord *record, const char *oldteam, const char *newteam) override;
    void writemodewelcome(clientrecord *record, packetbuffer &p, bool connecting) override;
    void updatemode() override;
    void cleanupmode() override;
    void setupmode() override;
    void onnewmap() override;
    bool hidesfrags() override { return true; }
    int teamscoreof(const char *team) override;
    void listteamscores(dynarray<teamscorepair> &scores) override;

    // msg_skulltaken: the player picks up the skull with that id.
    void takeskull(clientrecord *record, int id);
    // msg_skullsbanked: banks the carried skulls at a base, or steals one.
    void bankskulls(clientrecord *record, int base);
    // msg_skullsetup from a client; taken only with commit while unknown.
    void parseskullbases(bytebuffer &p, bool commit);
    // A death: penalty (suicide, team kill) drops only the own skull.
    void dropskulls(clientrecord *record, bool penalty);

private:
    void reset(bool unknown);
    int32_t nextskullid();
    skullstate *addskull(int team, const float *position, int yaw, int dropper);
};

extern collectrules collectmoderules;
