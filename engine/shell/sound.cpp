// Sound and music: registering sounds, loading samples, starting and mixing channels, entity sounds, music and the device.
#include "engine/shell/sound.h"

#include <climits>
#include <cmath>
#include <cstring>

#include <SDL.h>
#include <SDL_mixer.h>

#include "base/chainedtable.h"
#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/random.h"
#include "base/rwops.h"
#include "base/stream.h"
#include "base/zip.h"
#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/value.h"
#include "engine/shell/shell.h"
#include "engine/shell/voicelink.h"
#include "engine/ui/menus.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/worldlife.h"

// Sections: state | tables | samples | channels and their mix | starting and stopping |
// entity sounds and the frame | music | the device | commands

static void soundvolchanged();
static void musicvolchanged();
static void soundconfigchanged();

INTVARFP(soundvol, 0, 255, 255, soundvolchanged);
INTVARFP(musicvol, 0, 128, 255, musicvolchanged);
INTVARF(soundchans, 1, 32, 128, soundconfigchanged);
INTVARF(soundfreq, 0, 22050, 44100, soundconfigchanged);
INTVARF(soundbufferlen, 128, 1024, 4096, soundconfigchanged);
INTVAR(stereo, 0, 1, 1);
INTVARP(maxsoundradius, 0, 340, 10000);
INTVARP(maxsoundsatonce, 0, 7, 100);
INTVAR(dbgsound, 0, 0, 1);

static void registersoundcmd(const char *name, int32_t *volume);
static void mapsoundcmd(const char *name, int32_t *volume, int32_t *maxuses);
static void altsoundcmd(const char *name, int32_t *volume);
static void altmapsoundcmd(const char *name, int32_t *volume);
static void soundcmd(int32_t *n);
static void musiccmd(const char *name, const char *command);
static void resetsound();

SCRIPTCOMMANDN(registersound, registersoundcmd, "si");
SCRIPTCOMMANDN(mapsound, mapsoundcmd, "sii");
SCRIPTCOMMANDN(altsound, altsoundcmd, "si");
SCRIPTCOMMANDN(altmapsound, altmapsoundcmd, "si");
SCRIPTCOMMANDN(sound, soundcmd, "i");
SCRIPTCOMMANDN(music, musiccmd, "ss");
SCRIPTCOMMAND(resetsound, "");

// ---- state -----------------------------------------------------------------------------

struct soundsample
{
    char *name = nullptr;        // as registered: no directory, maybe no suffix
    Mix_Chunk *chunk = nullptr;  // null until loaded
    bool reported = false;       // its failure to load was printed by the entity sounds
};
static inline const char *chainedtablekey(const soundsample &s)
{
    return s.name;
}

struct soundslot
{
    soundsample *sample;
    int32_t volume; // 1..255; a registered 0 becomes 100
};

struct registeredsound
{
    int32_t first;   // first slot in the table's slot list
    int32_t count;   // alternative slots, consecutive
    int32_t maxuses; // channels that may play it at once, 0 = no limit
};

struct soundtable
{
    dynarray<registeredsound> sounds; // the sound number is the index
    dynarray<soundslot> slots;
};

// Samples and both tables live while the device does: emptied when it closes.
static chainedtable<soundsample> samples;
static soundtable gamesounds, mapsounds;

dynarray<soundchannel> soundchannels;
// channels allocated when the device was last opened
static int mixerchannels = 0;

// While the entity sounds run: they try a sample that failed again in every
// frame, and print its failure once.
static bool inentitysounds = false;

// New sounds counted per realmillis value, for maxsoundsatonce.
static int32_t laststartmillis = -1, startsatonce = 0;

// The music playing and where it came from; the stream and its read/write
// object stay open while music from a zip archive plays.
static struct
{
    Mix_Music *music = nullptr;
    char *file = nullptr;
    char *command = nullptr;
    bytestream *stream = nullptr;
    SDL_RWops *rw = nullptr;
} musicstate;

static const float NOPOSITION = -1e16f;

static bool haspositionat(const float *p)
{
    return p[0] >= -1e15f;
}

static soundtable &tableof(int table)
{
    return table ? mapsounds : gamesounds;
}

// ---- tables ----------------------------------------------------------------------------

static void initsamples()
{
    if(!samples.buckets)
        chainedtableinit(samples, 1024);
}

static int appendsoundslot(const char *name, int volume, dynarray<soundslot> &slots)
{
    initsamples();
    soundsample *sample = chainedtablefind(samples, name);
    if(!sample)
    {
        soundsample fresh;
        fresh.name = dupstring(name);
        sample = chainedtableaccess(samples, (const char *)fresh.name, fresh);
    }
    soundslot slot = {sample, volume ? volume : 100};
    dynarrayadd(slots, slot);
    return slots.count - 1;
}

static int addsound(soundtable &t, const char *name, int volume, int maxuses)
{
    registeredsound s = {appendsoundslot(name, volume, t.slots), 1, maxuses};
    dynarrayadd(t.sounds, s);
    return t.sounds.count - 1;
}

static void addaltsound(soundtable &t, const char *name, int volume)
{
    if(t.sounds.empty())
        return;
    appendsoundslot(name, volume, t.slots);
    t.sounds.last().count++;
}

static void cleartable(soundtable &t)
{
    dynarrayfree(t.sounds);
    dynarrayfree(t.slots);
}

static void freesamplechunks()
{
    chainedtableeach(samples, [](soundsample &s) {
        if(s.chunk)
            Mix_FreeChunk(s.chunk);
        s.chunk = nullptr;
    });
}

static void clearsamples()
{
    freesamplechunks();
    chainedtableeach(samples, [](soundsample &s) {
        memfree(s.name);
        s.name = nullptr;
    });
    chainedtabledestroy(samples);
}

int soundtablecount(int table)
{
    return tableof(table).sounds.count;
}

int soundtableslots(int table)
{
    return tableof(table).slots.count;
}

int soundsamplebytes(const char *name)
{
    const soundsample *s = samples.buckets ? chainedtablefind(samples, name) : nullptr;
    return s && s->chunk ? int(s->chunk->alen) : 0;
}

// ---- samples ---------------------------------------------------------------------------

// SDL's converter to the device's format has room for nine steps and no
// check of its own: a sound file's header of no channels, or of a rate
// that takes too many halvings or doublings to reach the device's (0, 1,
// 10^8 Hz), overruns it or never ends, in the sample and the music loader
// alike. The steps are counted here as SDL takes them, from the header.
static bool convertsteps(uint16_t format, unsigned fileschannels, uint32_t filesrate)
{
    int rate = 0, channels = 0;
    Uint16 device = 0;
    if(!Mix_QuerySpec(&rate, &device, &channels))
        return true;
    int steps = 0;
    if((format & 0x1000) != (device & 0x1000) && (format & 0xFF) != 8)
        steps++;
    if((format & 0x8000) != (device & 0x8000))
        steps++;
    if((format & 0xFF) != (device & 0xFF))
        steps++;
    // SDL keeps the channel count in eight bits
    unsigned src = fileschannels & 0xFF, dst = unsigned(channels);
    if(!src)
        return false;
    if(src != dst)
    {
        if(src == 1 && dst > 1)
            steps++, src = 2;
        if(src == 2 && (dst == 6 || dst == 4))
            steps++, src = dst;
        while(src * 2 <= dst)
            steps++, src *= 2;
        if((src == 6 || src == 4) && dst <= 2)
            steps++, src = 2;
        while(src % 2 == 0 && src / 2 >= dst)
            steps++, src /= 2;
    }
    const int from = int(filesrate);
    if(from / 100 != rate / 100)
    {
        uint32_t hi = from > rate ? uint32_t(from) : uint32_t(rate), lo = from > rate ? uint32_t(rate) : uint32_t(from);
        while(lo * 2 / 100 <= hi / 100 && steps <= 9)
            steps++, lo *= 2;
        if(lo / 100 != hi / 100)
            steps++;
    }
    return steps <= 9;
}

static uint32_t littleendian(const uint8_t *b, int n)
{
    uint32_t v = 0;
    for(int i = n - 1; i >= 0; i--)
        v = v << 8 | b[i];
    return v;
}

static uint32_t bigendian(const uint8_t *b, int n)
{
    uint32_t v = 0;
    for(int i = 0; i < n; i++)
        v = v << 8 | b[i];
    return v;
}

// The sample rate of an AIFF header's 80-bit float, as SDL_mixer reads it.
static uint32_t aiffrate(const uint8_t *b)
{
    if(b[0] & 0x80)
        return 0;
    if(b[0] <= 0x3F)
        return 1;
    if(b[0] > 0x40)
        return 0x4000000;
    if(b[1] > 0x1C)
        return 800000000;
    return ((uint32_t(b[2]) << 23) | (uint32_t(b[3]) << 15) | (uint32_t(b[4]) << 7) | (uint32_t(b[5]) >> 1)) >> (29 - b[1]);
}

// The Ogg Vorbis identification header at the start of the first page:
// decoded to signed 16-bit samples.
static bool oggmixercanconvert(SDL_RWops *rw, int start)
{
    uint8_t segments = 0, packet[16];
    if(SDL_RWseek(rw, start + 26, RW_SEEK_SET) < 0 || SDL_RWread(rw, &segments, 1, 1) != 1 ||
       SDL_RWseek(rw, start + 27 + segments, RW_SEEK_SET) < 0 || SDL_RWread(rw, packet, 1, 16) != 16 ||
       memcmp(packet, "\x01vorbis", 7))
        return true;
    return convertsteps(AUDIO_S16LSB, packet[11], littleendian(packet + 12, 4));
}

// A FLAC file begins with its stream information block, which gives the rate
// and channels of 16-bit samples to the mixer. Without one SDL_mixer goes on
// with a format it never set, and SDL's converter overruns its steps.
static bool flacmixercanconvert(SDL_RWops *rw, int start)
{
    uint8_t block[4 + 34];
    if(SDL_RWseek(rw, start + 4, RW_SEEK_SET) < 0 || SDL_RWread(rw, block, 1, sizeof(block)) != int(sizeof(block)) ||
       (block[0] & 0x7F) != 0 || bigendian(block + 1, 3) != 34)
        return false;
    const uint8_t *info = block + 4;
    const uint32_t rate = uint32_t(info[10]) << 12 | uint32_t(info[11]) << 4 | info[12] >> 4;
    return convertsteps(AUDIO_S16SYS, ((info[12] >> 1) & 7) + 1, rate);
}

// The blocks of a Creative Voice file that set its rate and channels.
// SDL_mixer divides by a channel count it never set for a mono extended
// block.
static bool vocmixercanconvert(SDL_RWops *rw, int start)
{
    uint8_t first[2];
    if(SDL_RWseek(rw, start + 20, RW_SEEK_SET) < 0 || SDL_RWread(rw, first, 1, 2) != 2 ||
       SDL_RWseek(rw, start + int(littleendian(first, 2)), RW_SEEK_SET) < 0)
        return true;
    bool extended = false;
    uint8_t block[4], body[6];
    while(SDL_RWread(rw, block, 1, 1) == 1 && block[0] && SDL_RWread(rw, block + 1, 1, 3) == 3)
    {
        const uint32_t length = littleendian(block + 1, 3);
        const int at = SDL_RWtell(rw);
        if(block[0] == 1 && !extended && length >= 2 && SDL_RWread(rw, body, 1, 2) == 2 && body[0] &&
           !convertsteps(AUDIO_U8, 1, uint32_t(1000000.0 / (256 - body[0]))))
            return false;
        if(block[0] == 8 && length >= 4 && SDL_RWread(rw, body, 1, 4) == 4)
        {
            extended = true;
            const uint32_t tc = littleendian(body, 2);
            if(tc && (!body[3] || !convertsteps(AUDIO_U8, 2, 256000000u / (65536 - tc) / 2)))
                return false;
        }
        if(block[0] == 9 && length >= 6 && SDL_RWread(rw, body, 1, 6) == 6 &&
           !convertsteps(body[4] == 8 ? AUDIO_U8 : AUDIO_S16LSB, body[5], littleendian(body, 4)))
            return false;
        if(SDL_RWseek(rw, at + int(length), RW_SEEK_SET) < 0)
            break;
    }
    return true;
}

// SDL's wave reader decodes MS and IMA ADPCM samples block by block: it
// divides by the block size and reads as many samples from each block as
// the header says there are, past the block too. A block must hold its
// header for each of one or two channels and the samples it claims.
static bool adpcmblocksfit(unsigned format, unsigned channels, unsigned blockbytes, unsigned samplesperblock)
{
    if(channels < 1 || channels > 2 || !blockbytes || !samplesperblock)
        return false;
    if(format == 0x11)
    {
        // four header bytes per channel, then eight samples per four bytes
        if(blockbytes < 4 * channels)
            return false;
        return uint64_t(samplesperblock - 1 + 7) / 8 * 4 * channels <= blockbytes - 4 * channels;
    }
    // seven header bytes per channel holding two samples, then two per byte
    if(blockbytes < 7 * channels || samplesperblock < 2)
        return false;
    return (uint64_t(samplesperblock - 2) * channels + 1) / 2 <= blockbytes - 7 * channels;
}

// SDL_mixer's AIFF and 8SVX readers walk the chunks (without padding) until
// they have seen the format and the sample chunk, and read on past the end
// of a file that lacks one, for ever. True when that walk finds both inside
// the file or stops at an empty chunk, as it then does.
static bool iffwalkends(SDL_RWops *rw, int start, int end, bool svx)
{
    bool format = false, samples = false;
    for(int at = start + 12; !format || !samples;)
    {
        uint8_t chunk[8];
        if(end - at < 8 || SDL_RWseek(rw, at, RW_SEEK_SET) < 0 || SDL_RWread(rw, chunk, 1, 8) != 8)
            return false;
        const uint32_t length = bigendian(chunk + 4, 4);
        if(!length)
            return true;
        format = format || !memcmp(chunk, svx ? "VHDR" : "COMM", 4);
        samples = samples || !memcmp(chunk, svx ? "BODY" : "SSND", 4);
        if(length > uint32_t(end - at - 8))
            return format && samples;
        at += 8 + int(length);
    }
    return true;
}

// False for a wave, AIFF, 8SVX, Creative Voice, FLAC or Ogg Vorbis file whose
// format the mixer cannot convert; anything else is left to SDL_mixer. Also
// false for an AIFF or 8SVX file whose chunks SDL_mixer would walk for
// ever, for a wave file without a data chunk, with a chunk before it that
// runs past its end or with another chunk than notes before its format, and for a sample, for a wave file whose data or an AIFF file whose
// samples do: the loaders allocate what the header says before they find
// the file short, gigabytes for a few bytes. The read position is back at
// the start afterwards.
static bool mixercanconvert(SDL_RWops *rw, bool sample)
{
    const int start = SDL_RWtell(rw);
    const int end = SDL_RWseek(rw, 0, RW_SEEK_END);
    SDL_RWseek(rw, start, RW_SEEK_SET);
    uint8_t head[20];
    bool fine = true;
    const bool read = SDL_RWread(rw, head, 1, 12) == 12;
    if(read && !memcmp(head, "OggS", 4))
        fine = oggmixercanconvert(rw, start);
    else if(read && !memcmp(head, "fLaC", 4))
        fine = flacmixercanconvert(rw, start);
    else if(read && !memcmp(head, "Creative", 8) && SDL_RWread(rw, head + 12, 1, 8) == 8 && !memcmp(head, "Creative Voice File\x1a", 20))
        fine = vocmixercanconvert(rw, start);
    else if(read)
    {
        const bool wave = !memcmp(head, "RIFF", 4) && !memcmp(head + 8, "WAVE", 4);
        const bool aiff = !memcmp(head, "FORM", 4) && (!memcmp(head + 8, "AIFF", 4) || !memcmp(head + 8, "AIFC", 4));
        const bool svx = !memcmp(head, "FORM", 4) && !memcmp(head + 8, "8SVX", 4);
        if((aiff || svx) && !iffwalkends(rw, start, end, svx))
            fine = false;
        SDL_RWseek(rw, start + 12, RW_SEEK_SET);
        // every format chunk counts: the sample loader takes the first,
        // the music loader the last before the data
        uint8_t chunk[8], body[18];
        bool afterdata = false, sawformat = false;
        while((wave || aiff || svx) && fine && SDL_RWread(rw, chunk, 1, 8) == 8)
        {
            uint32_t length = wave ? littleendian(chunk + 4, 4) : bigendian(chunk + 4, 4);
            const int at = SDL_RWtell(rw);
            // SDL reads a wave file's chunks whole up to its data, which
            // the music loader streams and the sample loader reads whole too
            const bool data = !memcmp(chunk, "data", 4);
            const bool past = wave && !afterdata && (sample || !data) && length > uint32_t(end - at);
            afterdata = afterdata || data;
            // the format chunk must come first but for chunks of notes;
            // SDL_mixer's music loader frees another one twice
            const bool note = !memcmp(chunk, "fact", 4) || !memcmp(chunk, "LIST", 4) ||
                              (sample && (!memcmp(chunk, "bext", 4) || !memcmp(chunk, "JUNK", 4)));
            if(wave && !sawformat && !note && memcmp(chunk, "fmt ", 4))
                fine = false;
            sawformat = sawformat || !note;
            if(wave && !memcmp(chunk, "fmt ", 4) && length >= 16 && SDL_RWread(rw, body, 1, 16) == 16)
            {
                const unsigned bits = littleendian(body + 14, 2);
                fine = convertsteps(bits == 8 ? AUDIO_U8 : AUDIO_S16LSB, littleendian(body + 2, 2), littleendian(body + 4, 4));
                const unsigned format = littleendian(body, 2);
                if(sample && (format == 2 || format == 0x11))
                    fine = fine && length >= 20 && SDL_RWread(rw, body + 16, 1, 2) == 2 && SDL_RWread(rw, body + 16, 1, 2) == 2 &&
                           adpcmblocksfit(format, littleendian(body + 2, 2), littleendian(body + 12, 2), littleendian(body + 16, 2));
            }
            else if(aiff && !memcmp(chunk, "COMM", 4) && length >= 18 && SDL_RWread(rw, body, 1, 18) == 18)
            {
                const unsigned bits = bigendian(body + 6, 2);
                fine = convertsteps(bits == 8 ? AUDIO_S8 : AUDIO_S16MSB, bigendian(body, 2), aiffrate(body + 8));
                const uint64_t bytes = uint64_t(bigendian(body, 2)) * bigendian(body + 2, 4) * (bits / 8);
                if(sample && bytes > uint64_t(end - start))
                    fine = false;
            }
            else if(svx && !memcmp(chunk, "VHDR", 4) && length >= 14 && SDL_RWread(rw, body, 1, 14) == 14)
                fine = convertsteps(AUDIO_S8, 1, bigendian(body + 12, 2));
            if(past)
                fine = false;
            if((aiff || svx) && (length & 1))
                length++;
            if(length > uint32_t(INT_MAX - at) || SDL_RWseek(rw, at + int(length), RW_SEEK_SET) < 0)
                break;
        }
        // both loaders read chunks until the data chunk, past the end too,
        // taking what a failed read leaves for the next chunk's length
        if(wave && !afterdata)
            fine = false;
    }
    SDL_RWseek(rw, start, RW_SEEK_SET);
    return fine;
}

// Whether the file found by the data-file search may go to SDL_mixer as music.
static bool filemixercanconvert(const char *path)
{
    SDL_RWops *rw = path ? SDL_RWFromFile(path, "rb") : nullptr;
    if(!rw)
        return true;
    const bool fine = mixercanconvert(rw, false);
    SDL_RWclose(rw);
    return fine;
}

static Mix_Chunk *loadchunk(const char *file)
{
    if(bytestream *entry = openzipentry(file, "rb"))
    {
        Mix_Chunk *chunk = nullptr;
        if(SDL_RWops *rw = rwopsfromstream(entry))
        {
            if(mixercanconvert(rw, true))
                chunk = Mix_LoadWAV_RW(rw, 0);
            SDL_FreeRW(rw);
        }
        delete entry;
        if(chunk)
            return chunk;
    }
    // closed here, not by SDL_mixer: its AIFF and 8SVX reader leaves the
    // file open on some damaged headers when it is to close it
    const char *path = resolvepath(file, "rb");
    SDL_RWops *rw = path ? SDL_RWFromFile(path, "rb") : nullptr;
    if(!rw)
        return nullptr;
    Mix_Chunk *chunk = mixercanconvert(rw, true) ? Mix_LoadWAV_RW(rw, 0) : nullptr;
    SDL_RWclose(rw);
    return chunk;
}

static bool loadsoundsample(soundsample &s, bool progress)
{
    static const char *const suffixes[] = {"", ".wav", ".ogg"};
    for(int i = 0; i < 3; i++)
    {
        fixedtext file;
        formattext(file, "packages/sounds/%s%s", s.name, suffixes[i]);
        normalisepath(file);
        if(!i && progress)
            drawprogress(0, file, 0, false);
        s.chunk = loadchunk(file);
        if(s.chunk)
            return true;
    }
    if(!inentitysounds || !s.reported)
        consoleprinttype(CON_ERROR, "failed to load sample: packages/sounds/%s", s.name);
    if(inentitysounds)
        s.reported = true;
    return false;
}

static void cachesound(soundtable &t, int n)
{
    if(audiounavailable || n < 0 || n >= t.sounds.count)
        return;
    const registeredsound &s = t.sounds[n];
    for(int i = s.first; i < s.first + s.count; i++)
    {
        soundsample *sample = t.slots[i].sample;
        if(!sample->chunk && sample->name[0])
            loadsoundsample(*sample, true);
    }
}

void cachegamesound(int n)
{
    cachesound(gamesounds, n);
}

void cachemapsound(int n)
{
    cachesound(mapsounds, n);
}

void cachemapentitysounds()
{
    dynarray<liveentity *> &ents = gameentities();
    for(int i = 0; i < ents.count; i++)
        if(ents[i] && ents[i]->type == ENT_SOUND)
            cachemapsound(ents[i]->attr1);
}

// ---- channels and their mix ------------------------------------------------------------
// The audio thread's callback frees records and clears the entity's sound
// byte: a record's use and entity are read and written whole, since the
// main thread reads them without the audio lock.

static bool channelinuse(const soundchannel &c)
{
    return __atomic_load_n(&c.inuse, __ATOMIC_ACQUIRE);
}

static liveentity *channelentity(const soundchannel &c)
{
    return __atomic_load_n(&c.entity, __ATOMIC_ACQUIRE);
}

static void setentitysounding(liveentity *e, bool on)
{
    __atomic_store_n(&e->visible, uint8_t(on ? 1 : 0), __ATOMIC_RELEASE);
}

static bool entitysounding(const liveentity *e)
{
    return __atomic_load_n(&e->visible, __ATOMIC_ACQUIRE) != 0;
}

static void freechannel(soundchannel &c)
{
    if(!channelinuse(c))
        return;
    __atomic_store_n(&c.inuse, false, __ATOMIC_RELEASE);
    if(liveentity *e = channelentity(c))
    {
        setentitysounding(e, false);
        __atomic_store_n(&c.entity, (liveentity *)nullptr, __ATOMIC_RELEASE);
    }
}

// The mixer calls this on its audio thread when a channel ends or is halted.
static void channelfinished(int channel)
{
    if(channel >= 0 && channel < soundchannels.count)
        freechannel(soundchannels[channel]);
}

static void haltchannel(int channel)
{
    // the mixer may run channelfinished right here, which is harmless
    Mix_HaltChannel(channel);
    if(channel < soundchannels.count)
        freechannel(soundchannels[channel]);
}

static bool channelplays(const soundchannel &c, int table, int n)
{
    if(!channelinuse(c) || c.table != table || c.slot < 0)
        return false;
    const soundtable &t = tableof(table);
    if(n < 0 || n >= t.sounds.count)
        return false;
    const registeredsound &s = t.sounds[n];
    return c.slot >= s.first && c.slot < s.first + s.count;
}

static const soundslot *channelslot(const soundchannel &c)
{
    const soundtable &t = tableof(c.table);
    return c.slot >= 0 && c.slot < t.slots.count ? &t.slots[c.slot] : nullptr;
}

static const float *cameraposition()
{
    static const float origin[3] = {0, 0, 0};
    return camerabody ? camerabody->origin : origin;
}

static float distancefrom(const float *a, const float *b)
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Volume by distance and pan by direction from the camera; true when either changed.
static bool computechannelmix(soundchannel &c)
{
    const soundslot *slot = channelslot(c);
    if(!slot)
        return false;
    int vol = soundvol, pan = 127;
    if(haspositionat(c.position))
    {
        const float *cam = cameraposition();
        const float v[3] = {c.position[0] - cam[0], c.position[1] - cam[1], c.position[2] - cam[2]};
        float dist = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        float rad = 0;
        if(const liveentity *e = channelentity(c))
        {
            rad = e->attr2;
            if(e->attr3)
            {
                rad -= e->attr3;
                dist -= e->attr3;
            }
        }
        else
            rad = c.radius > 0 && (!maxsoundradius || c.radius <= maxsoundradius) ? c.radius : maxsoundradius;
        if(rad > 0)
        {
            float f = dist / rad;
            f = f < 0 ? 0 : (f > 1 ? 1 : f);
            vol -= int(f * soundvol);
        }
        if(stereo && (v[0] != 0 || v[1] != 0) && dist > 0)
        {
            const float yaw = camerabody ? camerabody->yaw : 0;
            const float a = -yaw * 0.017453292f;
            const float rx = cosf(a) * v[0] - sinf(a) * v[1];
            const float ry = cosf(a) * v[1] + sinf(a) * v[0];
            pan = int((0.5f - 0.5f * rx / sqrtf(rx * rx + ry * ry)) * 255.9f);
        }
    }
    int volume = vol * 128 * slot->volume / (255 * 255);
    if(volume > 128)
        volume = 128;
    if(volume == c.volume && pan == c.pan)
        return false;
    c.volume = volume;
    c.pan = pan;
    c.dirty = true;
    return true;
}

static void applychannelmix(soundchannel &c)
{
    if(Mix_FadingChannel(c.id) == MIX_NO_FADING)
        Mix_Volume(c.id, c.volume);
    Mix_SetPanning(c.id, uint8_t(255 - c.pan), uint8_t(c.pan));
    c.dirty = false;
}

// Under the audio lock: grows the list as needed and fills the record.
static soundchannel &claimchannel(int n, int table, int slot, const float *position, liveentity *entity, int radius)
{
    while(soundchannels.count <= n)
    {
        soundchannel *c = dynarrayaddzero(soundchannels);
        c->id = soundchannels.count - 1;
        c->slot = -1;
        c->position[0] = NOPOSITION;
    }
    soundchannel &c = soundchannels[n];
    c.inuse = true;
    const float *p = entity ? entity->o : position;
    if(p)
        memcpy(c.position, p, sizeof(c.position));
    else
    {
        c.position[0] = NOPOSITION;
        c.position[1] = c.position[2] = 0;
    }
    c.table = table;
    c.slot = slot;
    c.entity = entity;
    c.radius = radius;
    c.volume = -1;
    c.pan = -1;
    c.dirty = false;
    if(entity)
        setentitysounding(entity, true);
    return c;
}

static void haltchannelswhere(bool (*which)(const soundchannel &))
{
    for(int i = 0; i < soundchannels.count; i++)
        if(channelinuse(soundchannels[i]) && which(soundchannels[i]))
            haltchannel(i);
}

void haltallchannels()
{
    haltchannelswhere([](const soundchannel &) { return true; });
}

// ---- starting and stopping -------------------------------------------------------------

int emitsound(int n, const float *position, liveentity *entity, int flags, int loops, int fade, int channel, int radius, int expire)
{
    if(audiounavailable || !soundvol || appminimized)
        return -1;
    const int table = entity || (flags & SND_MAP) ? 1 : 0;
    soundtable &t = tableof(table);
    if(n < 0 || n >= t.sounds.count)
    {
        consoleprinttype(CON_WARN, "unregistered sound: %d", n);
        return -1;
    }
    const registeredsound &s = t.sounds[n];
    const bool ownchannel = channel >= 0 && channel < soundchannels.count && channelplays(soundchannels[channel], table, n);

    if(position)
    {
        int r = radius > 0 && radius <= maxsoundradius ? radius : maxsoundradius;
        if(!maxsoundradius)
            r = radius;
        if(r > 0 && distancefrom(cameraposition(), position) > 1.5f * r)
        {
            if(ownchannel)
                haltchannel(channel);
            return -1;
        }
    }

    if(channel < 0)
    {
        if(s.maxuses)
        {
            int uses = 0;
            for(const soundchannel &c : soundchannels)
                if(channelplays(c, table, n))
                    uses++;
            if(uses >= s.maxuses)
                return -1;
        }
        if(realmillis == laststartmillis)
            startsatonce++;
        else
        {
            startsatonce = 1;
            laststartmillis = realmillis;
        }
        if(maxsoundsatonce && startsatonce > maxsoundsatonce)
            return -1;
    }

    if(ownchannel)
    {
        soundchannel &c = soundchannels[channel];
        if(position)
            memcpy(c.position, position, sizeof(c.position));
        else if(haspositionat(c.position))
            c.position[0] = NOPOSITION;
        return channel;
    }

    if(fade < 0)
        return -1;

    int slotindex = s.first;
    if(s.count > 1)
        slotindex += int((mtnext() & 0xFFFFFF) % uint32_t(s.count));
    soundsample *sample = t.slots[slotindex].sample;
    if(!sample->chunk)
    {
        if(!sample->name[0] || !loadsoundsample(*sample, false))
            return -1;
    }
    if(dbgsound)
        consoleprinttype(CON_DEBUG, "sound: %s", sample->name);

    int chan = -1;
    for(int i = 0; i < soundchannels.count; i++)
        if(!channelinuse(soundchannels[i]))
        {
            chan = i;
            break;
        }
    if(chan < 0 && mixerchannels > soundchannels.count)
        chan = soundchannels.count;
    if(chan < 0)
        for(int i = 0; i < soundchannels.count; i++)
            if(!soundchannels[i].volume)
            {
                chan = i;
                break;
            }
    if(chan < 0)
        return -1;

    SDL_LockAudio();
    // A faded stop frees the record while the mixer plays on until the fade
    // ends; halting it here runs the finished callback now, not on the new
    // sound's record once it is claimed.
    if(chan < soundchannels.count && (channelinuse(soundchannels[chan]) || Mix_Playing(chan)))
        haltchannel(chan);
    soundchannel &c = claimchannel(chan, table, slotindex, position, entity, radius);
    computechannelmix(c);
    int playing = -1;
    if(fade)
    {
        Mix_Volume(chan, c.volume);
        playing = Mix_FadeInChannelTimed(chan, sample->chunk, loops, fade, expire >= 0 ? expire : -1);
    }
    else
        playing = Mix_PlayChannelTimed(chan, sample->chunk, loops, expire >= 0 ? expire : -1);
    if(playing < 0)
        freechannel(c);
    else if(c.dirty)
        applychannelmix(c);
    SDL_UnlockAudio();
    return playing;
}

int emitsoundbyname(const char *name, const float *position, int volume, int flags, int loops, int fade, int channel, int radius, int expire)
{
    if(!volume)
        volume = 100;
    for(int n = 0; n < gamesounds.sounds.count; n++)
    {
        const registeredsound &s = gamesounds.sounds[n];
        for(int i = s.first; i < s.first + s.count; i++)
        {
            const soundslot &slot = gamesounds.slots[i];
            if(slot.volume == volume && !strcmp(slot.sample->name, name))
                return emitsound(n, position, nullptr, flags & ~SND_MAP, loops, fade, channel, radius, expire);
        }
    }
    const int n = addsound(gamesounds, name, volume, 0);
    return emitsound(n, position, nullptr, flags & ~SND_MAP, loops, fade, channel, radius, expire);
}

bool haltsound(int n, int channel, int fade)
{
    if(channel < 0 || channel >= soundchannels.count || !channelplays(soundchannels[channel], 0, n))
        return false;
    soundchannel &c = soundchannels[channel];
    if(dbgsound)
        if(const soundslot *slot = channelslot(c))
            consoleprinttype(CON_DEBUG, "stopsound: %s", slot->sample->name);
    if(!fade || !Mix_FadeOutChannel(channel, fade))
        Mix_HaltChannel(channel);
    freechannel(c);
    return true;
}

// Map sound slots that sound entities name but the map never registered:
// each is reported once, not in every frame the camera is in range.
static dynarray<int> reportedentityslots;

void dropmapsounds()
{
    // Every channel of the map table goes, not only the entities': a record
    // left pointing into the emptied slot list would read past it.
    haltchannelswhere([](const soundchannel &c) { return channelentity(c) != nullptr || c.table == 1; });
    cleartable(mapsounds);
    dynarrayfree(reportedentityslots);
    if(samples.buckets)
        chainedtableeach(samples, [](soundsample &s) { s.reported = false; });
}

// ---- entity sounds and the frame -------------------------------------------------------

static bool entityslotregistered(int n)
{
    if(n >= 0 && n < mapsounds.sounds.count)
        return true;
    if(soundvol && dynarrayfind(reportedentityslots, n) < 0)
    {
        dynarrayadd(reportedentityslots, n);
        consoleprinttype(CON_WARN, "unregistered sound: %d", n);
    }
    return false;
}

void haltentitysounds(const liveentity *e)
{
    for(int j = 0; j < soundchannels.count; j++)
        if(channelinuse(soundchannels[j]) && channelentity(soundchannels[j]) == e)
            haltchannel(j);
}

// the world's map changes and entity edits reach the map sounds
static const bool worldheard = (addmapcleared(dropmapsounds), mapentitiesloadedhook = cachemapentitysounds,
                                entityreplacedhook = haltentitysounds, true);

static void entitysoundframe()
{
    // an entity edited into another type (deleted) no longer loops
    haltchannelswhere([](const soundchannel &c) {
        const liveentity *e = channelentity(c);
        return e && e->type != ENT_SOUND;
    });
    dynarray<liveentity *> &ents = gameentities();
    const float *cam = cameraposition();
    for(int i = 0; i < ents.count; i++)
    {
        liveentity *e = ents[i];
        if(!e || e->type != ENT_SOUND)
            continue;
        const float d = distancefrom(cam, e->o);
        if(d < e->attr2 && !entitysounding(e))
        {
            if(entityslotregistered(e->attr1))
            {
                inentitysounds = true;
                emitsound(e->attr1, nullptr, e, SND_MAP, -1, 0, -1, 0, -1);
                inentitysounds = false;
            }
        }
        else if(d >= e->attr2 && entitysounding(e))
            haltentitysounds(e);
    }
}

static void musicended();

void soundframe()
{
    updatevoicelink();
    if(audiounavailable)
        return;
    if(appminimized)
        haltallchannels();
    else if(mainmenu)
        haltchannelswhere([](const soundchannel &c) { return channelentity(c) != nullptr; });
    else
        entitysoundframe();

    bool changed = false;
    for(soundchannel &c : soundchannels)
        if(channelinuse(c) && haspositionat(c.position) && computechannelmix(c))
            changed = true;
    if(changed)
    {
        SDL_LockAudio();
        for(soundchannel &c : soundchannels)
            if(channelinuse(c) && c.dirty)
                applychannelmix(c);
        SDL_UnlockAudio();
    }

    if(musicstate.music)
    {
        if(!Mix_PlayingMusic())
            musicended();
        else if(Mix_PausedMusic())
            Mix_ResumeMusic();
    }
}

// ---- music -----------------------------------------------------------------------------

// Halts and frees the music object and its source; the name and command stay.
static void releasemusicobject()
{
    if(musicstate.music)
    {
        Mix_HaltMusic();
        Mix_FreeMusic(musicstate.music);
        musicstate.music = nullptr;
    }
    if(musicstate.rw)
    {
        SDL_FreeRW(musicstate.rw);
        musicstate.rw = nullptr;
    }
    if(musicstate.stream)
    {
        delete musicstate.stream;
        musicstate.stream = nullptr;
    }
}

static void forgetmusic()
{
    releasemusicobject();
    memfree(musicstate.file);
    musicstate.file = nullptr;
    memfree(musicstate.command);
    musicstate.command = nullptr;
}

static bool openmusicfile(const char *file)
{
    if(bytestream *entry = openzipentry(file, "rb"))
    {
        if(SDL_RWops *rw = rwopsfromstream(entry))
        {
            if(Mix_Music *m = mixercanconvert(rw, false) ? Mix_LoadMUS_RW(rw) : nullptr)
            {
                musicstate.music = m;
                musicstate.rw = rw;
                musicstate.stream = entry;
                return true;
            }
            SDL_FreeRW(rw);
        }
        delete entry;
    }
    const char *path = resolvepath(file, "rb");
    musicstate.music = filemixercanconvert(path) ? Mix_LoadMUS(path) : nullptr;
    return musicstate.music != nullptr;
}

static int musicvolume()
{
    return (soundvol ? musicvol : 0) * 128 / 255;
}

static void musicended()
{
    releasemusicobject();
    memfree(musicstate.file);
    musicstate.file = nullptr;
    if(char *command = musicstate.command)
    {
        musicstate.command = nullptr;
        runscript(command);
        memfree(command);
    }
}

static void musiccmd(const char *name, const char *command)
{
    if(audiounavailable)
        return;
    forgetmusic();
    if(soundvol <= 0 || musicvol <= 0 || !name[0])
        return;
    fixedtext file;
    formattext(file, "packages/%s", name);
    normalisepath(file);
    if(!openmusicfile(file))
    {
        consoleprinttype(CON_ERROR, "could not play music: %s", file);
        returnint(0);
        return;
    }
    musicstate.file = dupstring(file);
    if(command[0])
        musicstate.command = dupstring(command);
    Mix_PlayMusic(musicstate.music, musicstate.command ? 0 : -1);
    Mix_VolumeMusic(musicvolume());
    returnint(1);
}

// ---- the device ------------------------------------------------------------------------

void opensounddevice()
{
    if(Mix_OpenAudio(soundfreq, MIX_DEFAULT_FORMAT, 2, soundbufferlen) < 0)
    {
        audiounavailable = true;
        consoleprinttype(CON_ERROR, "sound init failed (SDL_mixer): %s", Mix_GetError());
        // SDL keeps its audio marked as started after a failed open, and
        // every later open would fail: a reset must be able to try again
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(soundchans);
    Mix_ChannelFinished(channelfinished);
    audiounavailable = false;
    mixerchannels = soundchans;
}

void closesounddevice()
{
    closevoicelink();
    if(audiounavailable)
        return;
    forgetmusic();
    haltallchannels();
    freesamplechunks();
    Mix_CloseAudio();
    audiounavailable = true;
    dynarrayfree(soundchannels);
    cleartable(gamesounds);
    cleartable(mapsounds);
    dynarrayfree(reportedentityslots);
    clearsamples();
}

static void resetsound()
{
    const SDL_version *v = Mix_Linked_Version();
    if(v->major * 1000 + v->minor * 100 + v->patch < 1209)
    {
        consoleprinttype(CON_ERROR, "Sound reset not available in-game due to SDL_mixer-1.2.8 bug. Please restart for changes to take effect.");
        return;
    }
    dropchanges(2);
    if(!audiounavailable)
    {
        haltallchannels();
        freesamplechunks();
        releasemusicobject();
        Mix_CloseAudio();
    }
    opensounddevice();
    dynarrayfree(soundchannels);
    if(audiounavailable)
    {
        // The tables are kept, so that a later reset that opens the device
        // plays what the scripts registered; only the music is dropped.
        forgetmusic();
        return;
    }
    if(musicstate.file)
    {
        if(openmusicfile(musicstate.file))
        {
            Mix_PlayMusic(musicstate.music, musicstate.command ? 0 : -1);
            Mix_VolumeMusic(musicvolume());
        }
        else
            forgetmusic();
    }
}

// ---- commands and hooks ----------------------------------------------------------------

static void soundvolchanged()
{
    if(soundvol)
    {
        // music silenced by a soundvol of 0 comes back with the sound
        if(!audiounavailable && musicstate.music)
            Mix_VolumeMusic(musicvolume());
        return;
    }
    haltallchannels();
    if(musicstate.music)
        Mix_VolumeMusic(0);
}

static void musicvolchanged()
{
    if(!audiounavailable && musicstate.music)
        Mix_VolumeMusic(musicvolume());
}

static void soundconfigchanged()
{
    deferchange("sound configuration", 2, 2);
}

static void registersoundcmd(const char *name, int32_t *volume)
{
    returnint(addsound(gamesounds, name, *volume, 0));
}

static void mapsoundcmd(const char *name, int32_t *volume, int32_t *maxuses)
{
    const int uses = *maxuses < 0 ? 0 : (*maxuses == 0 ? 1 : *maxuses);
    returnint(addsound(mapsounds, name, *volume, uses));
}

static void altsoundcmd(const char *name, int32_t *volume)
{
    addaltsound(gamesounds, name, *volume);
}

static void altmapsoundcmd(const char *name, int32_t *volume)
{
    addaltsound(mapsounds, name, *volume);
}

static void soundcmd(int32_t *n)
{
    emitsound(*n, nullptr, nullptr, 0, 0, 0, -1, 0, -1);
}
