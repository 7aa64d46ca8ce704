// The kinds of queued player actions: shots, explosions, suicides and item pickups.
#pragma once

#include <cstdint>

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

// What every timed action has: its map time and its id (shot or event time).
class timedaction : public gameaction
{
public:
    int32_t millis = 0;
    int32_t id = 0;
    bool keepable() const override { return true; }
};

class shotaction : public timedaction
{
public:
    int32_t gun = 0;
    float from[3] = {0, 0, 0};
    float to[3] = {0, 0, 0};
    int32_t hitcount = 0;
    hitrecord hits[MAXSHOTHITS] = {};
};

class explodeaction : public timedaction
{
public:
    int32_t gun = 0;
    int32_t projectile = 0;
    int32_t hitcount = 0;
    hitrecord hits[MAXBLASTHITS] = {};
};

class suicideaction : public gameaction
{
};

class pickupaction : public gameaction
{
public:
    int32_t item = 0;
};

// ---- running the queue ----------------------------------------------------------------

// Runs the record's actions due up to the map time, oldest first.
void flushactions(clientrecord *record, int32_t millis);
// Deletes the queued actions that have a time (shots and explosions).
void cleartimedactions(clientrecord *record);
// The record dies by its own hand.
void suicide(clientrecord *record);
