// Whether the audio device is open, which the sound module sets and the movie recorder reads.
#pragma once

// True at start and whenever opening the device failed: nothing plays then,
// registering sounds still works. Set by the sound module (shell/sound.cpp).
extern bool audiounavailable;
