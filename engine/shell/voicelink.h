// The positional-audio link of an outside voice-chat program: the player's place and view in its shared memory.
#pragma once

#include <cstdint>

// The voice-chat program (Mumble) creates a 1068-byte shared-memory block
// named after the user; the client only attaches to it, writes the player's
// position and view into it every frame and detaches at quit or when the
// `mumble` variable is switched off. It never creates the block and never
// reads it; every failure leaves the link detached without a message.
// Main thread only.

enum
{
    VOICELINK_SIZE = 1068,
};

// The shared-memory name of the block: voicelinkformat with the real user id.
const char *voicelinkname();
// For tests, so that they do not meet a real voice-chat program: the format
// of the name, "/MumbleLink.%d" unless changed.
extern const char *voicelinkformat;

// Attaches to the block when `mumble` is on and the block exists, is at least
// VOICELINK_SIZE bytes and belongs to the user; writes the application name.
void openvoicelink();
// Writes version, tick, position and view of the player body; nothing while
// detached.
void updatevoicelink();
// Detaches; harmless when detached.
void closevoicelink();
bool voicelinkattached();
