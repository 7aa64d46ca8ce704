// The capture modes' server rules: bases converted by standing at them, base points, stored ammo and, in regen capture, healing.
#pragma once

#include <cstdint>

#include "base/bufferview.h"
#include "base/dynarray.h"
#include "game/rules/moderules.h"

// Bases come from the map's base entities (type 24) or, when the server has
// no map file, from the first matching client's msg_basesetup. A base whose
// ammotype is not 1..6 takes part in nothing. All positions are the players'
// own claims; the rules add no checks of their own. Main thread only.

enum
{
    MAXBASES = 100
};

struct basestate
{
    float baseposition[3];
    char owner[260]; // empty when neutral
    char enemy[260]; // team converting the base, empty when none
    int32_t ammogroup; // 0, or a negative group id
    int32_t ammotype;  // 1..6 valid
    int32_t storedammo; // 0..5 packs
    int32_t owners, enemies; // live members inside
    int32_t converted;
    int32_t capturetime; // seconds held by the owner, -1 never captured
};

struct teambasepoints
{
    char team[260];
    int32_t total;
};

// Inside a base: horizontally within 64 and at most 24 above or below.
bool insidebase(const float *baseposition, const float *position);

class capturerules : public moderules
{
public:
    dynarray<basestate> bases;
    dynarray<teambasepoints> basescores;
    bool basesunknown = true;

    ~capturerules() override;

    void onentergame(clientrecord *record) override;
    void onleavegame(clientrecord *record, bool disconnecting) override;
    void onmove(clientrecord *record, const float *oldposition, bool oldclip, const float *newposition, bool newclip) override;
    bool mayspawn(clientrecord *record, bool connecting) override;
    void onspawn(clientrecord *record) override;
    void ondeath(clientrecord *victim, clientrecord *actor) override;
    void onchangeteam(clientrecord *record, const char *oldteam, const char *newteam) override;
    void writemodewelcome(clientrecord *record, packetbuffer &p, bool connecting) override;
    void updatemode() override;
    void cleanupmode() override;
    void setupmode() override;
    void onnewmap() override;
    bool hidesfrags() override { return true; }
    int teamscoreof(const char *team) override;
    void listteamscores(dynarray<teamscorepair> &scores) override;
    bool writeteaminfo(const char *team, packetbuffer &p) override;

    // msg_ammorefill: one pack from an own base the player stands in.
    void takebaseammo(clientrecord *record);
    // msg_basesetup from a client; bases are taken only with commit (the
    // sender plays the server's map) while they are unknown.
    void parsebases(bytebuffer &p, bool commit);

    // Moves a team member from one place to another, updating every base.
    void movebases(const char *team, const float *oldposition, bool oldclip, const float *newposition, bool newclip);
    void sendbaseinfo(int i);

private:
    void reset(bool unknown);
    void addbase(int32_t ammo, const float *position);
    void regenowners(basestate &base, int t);
    void announcebases();
    teambasepoints *pointsof(const char *team, bool make);
};

extern capturerules capturemoderules;
