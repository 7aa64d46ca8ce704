// The audio device's state.
#include "engine/core/audio.h"

bool audiounavailable = true;
