// The client's clocks; the frame loop advances them.
#include "engine/core/clock.h"

int32_t realmillis = 1;
int32_t gamemillis = 1;
int32_t framemillis = 0;
int32_t framecount = 0;
