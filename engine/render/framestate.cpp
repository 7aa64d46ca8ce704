// Per-frame view flags and counters that the effects read.
#include "engine/render/render.h"

int32_t extraarrayvertices = 0;
bool drawingglare = false;
