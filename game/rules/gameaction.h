// The base of the player actions a participant's record queues until the server update runs them.
#pragma once

#include <cstdint>

struct clientrecord;

// An action belongs to the queue of the record that acts and is deleted when
// it leaves the queue. The defaults run at once and do nothing; the kinds of
// action (shots, explosions, suicides, pickups) override them.
class gameaction
{
public:
    virtual ~gameaction() {}
    // Whether the action is done with at this map time; the default runs
    // process at once.
    virtual bool flush(clientrecord *record, int32_t)
    {
        process(record);
        return true;
    }
    virtual void process(clientrecord *) {}
    // Whether the action may stay queued past its actor's death.
    virtual bool keepable() const { return false; }
};
