// Per-frame view flags and counters that the effects read.
#include "engine/render/render.h"

#include "engine/render/framestate.h"

int32_t extraarrayvertices = 0;
bool drawingglare = false;

// false at start, see framestate.h
bool bodiesdrawn = false;
bool allowrendertargets = false;
void (*frametrace)(const char *step) = nullptr;

void skiprendertargetsonce()
{
    allowrendertargets = false;
}
