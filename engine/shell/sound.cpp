// Sounds: the map's sound slots and the channels that play them.
#include "engine/shell/shell.h"

// Audio is opened with the window; until then no map sound slots or
// channels exist.

void dropmapsounds()
{
}

void cachemapentitysounds()
{
}
