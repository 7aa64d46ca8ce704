// Sounds: the map's sound slots and the channels that play them.
#include "engine/shell/shell.h"

#include "engine/script/ident.h"

static void soundconfigchanged();

INTVARF(soundchans, 1, 32, 128, soundconfigchanged);
INTVARF(soundfreq, 0, 22050, 44100, soundconfigchanged);
INTVARF(soundbufferlen, 128, 1024, 4096, soundconfigchanged);

// The mixer is opened with these at start-up; later changes wait for resetsound.
static void soundconfigchanged()
{
    deferchange("sound configuration", 2, 2);
}

// Audio is opened with the window; until then no map sound slots or
// channels exist.

void dropmapsounds()
{
}

void cachemapentitysounds()
{
}
