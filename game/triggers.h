// Triggered map models: the trigger state machine, the trigger command and the level-trigger aliases.
#pragma once

#include <cstdint>

struct liveentity;

// A map model is triggered when its kind (attr3 & 31) has a value of 0 or
// more; attr4 is its tag. States (trigstate): 0 at rest, 1 opening, 2 open,
// 3 closing, 4 gone; trigtime is the gamemillis of the last change (0 none).
// The states are reset at edit toggles and entity edits. Main thread only.

// The value of a kind's bits (TRIG_*), -1 for an untriggered kind.
int triggerkindvalue(int attr3);
// The entity's flags (ENTF_*) for its current trigger state.
int triggerflags(const liveentity *e);
// Every triggered map model back to rest.
void resettriggerstates();
// Moves the locked models with tag from state from to state to.
void triggertag(int tag, int from, int to);
// Runs "level_trigger_<tag>" with triggerstate set, when the alias exists.
void leveltrigger(int tag, int state);
// The per-frame machine, in classic single player while the player lives.
void updatetriggers();
// Animation of a triggered map model for its trigger state; leaves the
// outputs unchanged for state 4 and untriggered models.
void mapmodelanimstate(const liveentity *e, int &anim, int &basetime);

// Registered with the client settings.
extern int32_t triggerstate;
