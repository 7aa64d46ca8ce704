// Sound and music: the game and map sound tables, the mixer channels that play them, and the music stream.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/core/audio.h"

// Scripts register numbered sounds in two tables: game sounds (once, by
// "data/sounds.cfg" and the game's scripts) and map sounds (by a map's
// configuration, emptied at every world reset). A sound is a run of
// alternative slots, each naming a sample and a volume; samples are shared by
// name and load on first play. Every mixer channel has a soundchannel record
// saying what it plays and where; positioned channels follow the camera each
// frame (volume by distance, stereo pan by direction).
//
// SDL_mixer mixes on SDL's audio thread and frees a finished channel's record
// from there (the channel-finished callback); the main thread takes the audio
// lock while it grows the channel list, claims a record or applies mixes,
// and reads a record's `inuse` and `entity` whole without it. Everything
// else is main thread only.

struct liveentity;
struct soundslot;

// One per mixer channel number, indexed by it.
struct soundchannel
{
    int32_t id;
    bool inuse;
    float position[3];   // x at -1e16 when the sound has no position
    int32_t table;       // 0 game, 1 map
    int32_t slot;        // index in that table's slot list, -1 when none
    liveentity *entity;  // the map entity it is bound to, or null
    int32_t radius;      // 0 = none
    int32_t volume;      // mixer volume 0..128, -1 not yet computed
    int32_t pan;         // 0..255, -1 not yet computed
    bool dirty;          // volume or pan not yet given to the mixer
};

// Grown under the audio lock; read by the main thread.
extern dynarray<soundchannel> soundchannels;

// emitsound flags
enum
{
    SND_MAP = 1 << 0, // the map table
};

// ---- the device --------------------------------------------------------------------

// Opens the mixer with soundfreq, signed 16-bit stereo and soundbufferlen;
// on failure prints "sound init failed (SDL_mixer): %s" and stays silent.
void opensounddevice();
// At quit: closes the voice-chat link, stops music and every channel, closes
// the mixer and empties the tables.
void closesounddevice();
// Once per frame: the voice-chat link, entity sounds, positioned channels'
// mix, and music that has ended.
void soundframe();
// Halts and frees every channel in use.
void haltallchannels();

// ---- playing -------------------------------------------------------------------------

// Plays sound n (of the map table with an entity or SND_MAP) at a position
// or without one. loops: 0 once, -1 forever, k plays k + 1 times; fade > 0
// fades in over that many ms, fade < 0 only refreshes `channel`; channel is
// -1 or one returned for this sound before; radius 0 takes maxsoundradius;
// expire < 0 none. Returns the mixer channel, or -1 when nothing plays.
int emitsound(int n, const float *position, liveentity *entity, int flags, int loops, int fade, int channel, int radius, int expire);
// Plays the game sound of that sample name and volume (0 counting as 100),
// registering it first when no game sound has that one slot.
int emitsoundbyname(const char *name, const float *position, int volume, int flags, int loops, int fade, int channel, int radius, int expire);
// True when the channel played game sound n and has been stopped (faded over
// fade ms when not 0).
bool haltsound(int n, int channel, int fade);

// ---- loading ahead -------------------------------------------------------------------

// Load the samples of sound n of that table now; an unknown n does nothing.
void cachegamesound(int n);
void cachemapsound(int n);
// Loads the samples the map's sound entities name.
void cachemapentitysounds();
// Stops every channel of a map entity and empties the map table (the
// samples stay loaded). Called when the world is reset.
void dropmapsounds();
// Stops every channel bound to that map entity; called before the entity
// is freed, so that no channel keeps pointing at it.
void haltentitysounds(const liveentity *e);

// ---- for tests -----------------------------------------------------------------------

// Registered counts of a table (0 game, 1 map): sounds and slots.
int soundtablecount(int table);
int soundtableslots(int table);
// Whether the sample of that name is loaded, and its length in bytes (0 when not).
int soundsamplebytes(const char *name);
