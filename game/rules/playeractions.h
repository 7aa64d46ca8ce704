// The kinds of queued player actions: shots, explosions, suicides and item pickups.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "game/rules/gameaction.h"

// Each action is made by the packet parser from one message, stamped with a
// map time and queued in the acting record's actions; the server update runs
// it when its time has come. Lists of hits are bounded when they are read.

enum
{
    MAXSHOTHITS = 20,   // a shot's rays hit at most this many targets
    MAXBLASTHITS = 256, // an explosion reaches at most this many
    MAXQUEUEDACTIONS = 100
};

struct hitrecord
{
    int32_t target;
    int32_t lifesequence;
    float distance;
    int32_t rays;
    float direction[3];
};

// An action stamped with a map time: it waits until the server's clock
// reaches the stamp, and one stamped before the record's last run action is
// dropped without effect.
class timedaction : public gameaction
{
public:
    int32_t millis = 0; // the map time it runs at
    int32_t id = 0;     // the client's shot or event time
    bool flush(clientrecord *record, int32_t time) override;
};

class shotaction : public timedaction
{
public:
    int32_t gun = 0;
    float from[3] = {0, 0, 0};
    float to[3] = {0, 0, 0};
    int32_t hitcount = 0;
    hitrecord hits[MAXSHOTHITS] = {};
    void process(clientrecord *shooter) override;
};

class explodeaction : public timedaction
{
public:
    int32_t gun = 0;
    int32_t projectile = 0;
    int32_t hitcount = 0;
    hitrecord hits[MAXBLASTHITS] = {};
    void process(clientrecord *thrower) override;
    // a missile in flight still explodes after its thrower respawned
    bool keepable() const override { return true; }
};

class suicideaction : public gameaction
{
public:
    void process(clientrecord *record) override;
};

class pickupaction : public gameaction
{
public:
    int32_t item = 0;
    void process(clientrecord *record) override;
};

// Team kills counted per network address since the map began.
struct teamkillcount
{
    uint32_t address;
    int32_t count;
};
extern dynarray<teamkillcount> teamkillcounts;

// ---- running the queue ----------------------------------------------------------------

// Runs the record's actions due up to the map time, oldest first.
void flushactions(clientrecord *record, int32_t millis);
// Deletes the queued actions that may not outlive a death (all but
// explosions) and takes the client's clock out of step.
void cleartimedactions(clientrecord *record);
void dropoldestaction(clientrecord *record);
// Whether the record may still act: alive, or dead for at most 300 ms.
bool aliveforactions(const clientrecord *record);

// ---- damage and deaths -----------------------------------------------------------------

// Armour absorbs its share, the rest costs health; knock-back, death, frags
// and team kills follow.
void dealdamage(clientrecord *target, clientrecord *actor, int32_t damage, int32_t gun, const float *direction);
// The record dies by its own hand (a live player only).
void suicide(clientrecord *record);
// Counts n team kills for the actor's address, except where they do not count.
void countteamkill(clientrecord *actor, clientrecord *victim, int32_t n);
