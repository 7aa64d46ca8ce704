// The AVI movie file writer: OpenDML (AVI 2.0) segments of I420 video and PCM sound with their indexes.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

// One aviwriter exists while a movie records. The main thread creates and
// opens it; between aviwriteropen and aviwriterclose only the encoder thread
// writes into it (the main thread may read `position` and the frame counter
// for its overlay); the main thread closes it once the encoder has ended.
//
// The file is one RIFF "AVI " segment followed by RIFF "AVIX" segments, each
// starting a new one before its "movi" data would pass `segmentlimit` bytes.
// Every chunk written gets a movieindexentry; a repeated video frame gets
// further entries that point at the chunk already written instead of a copy.
// The first segment carries the legacy "idx1" index, every segment its own
// "ix00" (video) and "ix01" (sound) standard index, and the stream headers
// hold super indexes ("indx") with room for `AVI_MAXSEGMENTS` segments.

enum
{
    AVI_MAXSEGMENTS = 1024,
    AVI_CHUNKSTACK = 16,
};

// The "movi" payload size at which a new RIFF segment starts.
const uint64_t AVI_SEGMENTBYTES = 1000000000;

struct movieindexentry
{
    int64_t frame;  // video frame number the chunk belongs to
    int32_t stream; // 0 video, 1 sound
    int32_t size;   // payload bytes (without the pad byte)
    uint32_t offset; // chunk header position minus its segment's "movi" type position
};

struct moviesegment
{
    uint64_t movi;    // file position of the segment's "movi" list type
    uint64_t ix00;    // file position of its "ix00" chunk
    uint64_t ix01;    // file position of its "ix01" chunk, 0 when none
    int32_t first;    // index of its first movieindexentry
    int32_t ix00size; // chunk size of "ix00" including its 8-byte header
    int32_t ix01size; // the same of "ix01", 0 when none
    int32_t videoframes; // video index entries (repeats included)
    int32_t videochunks; // distinct video chunks
    int32_t soundchunks;
};

struct safeoutfile;

struct aviwriter
{
    // Written beside the movie's name until the close renames it; null when
    // not open.
    safeoutfile *file = nullptr;
    uint8_t *yuvframe = nullptr; // width * height * 3 / 2, allocated on first use
    int64_t frameswritten = 0;  // next video frame number to be written
    uint64_t position = 0;      // bytes written so far: the file's end
    int32_t width = 0, height = 0; // both even
    int32_t fps = 0;
    // Screen size when recording started, for the frame aspect ratio.
    int32_t screenwidth = 0, screenheight = 0;
    fixedtext filename = "";
    // The mixer's output; soundfrequency 0 means no sound stream.
    int32_t soundfrequency = 0, soundchannels = 0;
    uint16_t soundformat = 0;
    // The "movi" size that starts a new segment; tests lower it.
    uint64_t segmentlimit = AVI_SEGMENTBYTES;
    // Set by the first failed write or seek: the file is no good from then on.
    bool failed = false;
    // Set when a chunk was refused because every segment is used; the file
    // stays good and closes normally. Either flag should stop the recording.
    bool full = false;

    dynarray<movieindexentry> index;
    dynarray<moviesegment> segments;

    // Header fields patched at close.
    uint64_t avihframes = 0, dmlhframes = 0;
    uint64_t videolength = 0, soundlength = 0;
    uint64_t videoindx = 0, soundindx = 0;

    // For each open chunk, the position just after its 8-byte header.
    uint64_t chunkstack[AVI_CHUNKSTACK] = {};
    int32_t chunkdepth = -1;

    void endchunk();
    void endlistchunk();
};

// ---- life of a writer ----------------------------------------------------------------

// Fills the record: the size rounded up to even, the name normalised with
// ".avi" appended when it holds no '.' (and the result fits); frequency 0
// records no sound. A screen size of 0 takes the movie size for the aspect.
void aviwritercreate(aviwriter &w, const char *filename, int fps, int width, int height,
                     int screenwidth, int screenheight, int soundfrequency, int soundchannels, uint16_t soundformat);
// Creates the file under the home directory and writes the headers up to the
// first segment's "movi" list. False when the file cannot be created or
// written; the caller then closes the writer.
bool aviwriteropen(aviwriter &w);
// Finishes the last segment, patches the headers and closes the file, which
// then takes the movie's name; frees everything the writer holds. Harmless on
// a writer that never opened. False when a write failed at any time since the
// writer was opened: then the file is removed and an older one of the name stays.
bool aviwriterclose(aviwriter &w);

// ---- writing (the encoder thread) ---------------------------------------------------

// The writer's frame buffer for one converted frame (Y, U, V planes, rows
// top to bottom), allocated on first use.
uint8_t *aviwriteryuvbuffer(aviwriter &w);
// Writes the video chunk of capture frame `frame`, which also stands for the
// frames since the last one written. A frame below the next frame number is
// ignored (true). False when the file failed or has too many segments.
bool aviwritervideo(aviwriter &w, int64_t frame, const uint8_t *planes);
// Converts `size` bytes of mixer samples in place to the stored form (signed
// little-endian 16-bit, unsigned 8-bit) and writes them as a sound chunk
// stamped with video frame `frame`. False as for aviwritervideo; also false
// without a sound stream.
bool aviwritersound(aviwriter &w, int64_t frame, uint8_t *samples, int size);
