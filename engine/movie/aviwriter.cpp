// The AVI movie file writer: headers, data chunks, segments, the three kinds of index, and the final patching.
#include "engine/movie/aviwriter.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "base/memory.h"
#include "base/paths.h"
#include "base/stream.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"

// Writes a movie file in RIFF form: raw I420 pictures and optional PCM sound, split into segments
// that each carry their own index. A writer is set up with its sizes, opened, fed pictures and
// sound by frame number, and closed. Opening emits headers with zeroed counts and notes their
// positions, and closing seeks back to fill them in. Between the two, data chunks are appended and
// their index entries are kept in memory until the segment ends. The failed flag is sticky: after
// one failed write or seek, later output does nothing and close reports failure.
INTVAR(dbgmovie, 0, 0, 1);

// Sections: byte output | chunk mechanics | life of a writer | segments | writing

// ---- byte output ---------------------------------------------------------------------
// Every byte goes through here so that `position` stays the file's end and a
// short write marks the writer failed.

static void putbytes(aviwriter &w, const void *bytes, int n)
{
    // An empty payload is a success, so a sound chunk of size 0 does not mark the writer failed.
    if(n <= 0)
        return;
    if(!w.file || w.failed || w.file->stream.writebytes(bytes, n) != n)
    {
        w.failed = true;
        return;
    }
    // Advances only after a complete write. Chunk starts, index offsets and the segment limit are
    // all computed from this value, so output that bypassed this function would shift them.
    w.position += uint64_t(n);
}

static void put8(aviwriter &w, uint8_t v)
{
    putbytes(w, &v, 1);
}

static void put16(aviwriter &w, uint16_t v)
{
    // Shifts fix the byte order as little-endian whatever the host uses: 0x1234 goes out as 34 12.
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    putbytes(w, b, 2);
}

static void put32(aviwriter &w, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    putbytes(w, b, 4);
}

static void put64(aviwriter &w, uint64_t v)
{
    // Low half first, which keeps the eight bytes little-endian as a whole.
    put32(w, uint32_t(v));
    put32(w, uint32_t(v >> 32));
}

static void putfourcc(aviwriter &w, const char *fourcc)
{
    putbytes(w, fourcc, 4);
}

static void putzeros(aviwriter &w, int n)
{
    static const uint8_t zeros[256] = {};
    while(n > 0)
    {
        const int piece = n < int(sizeof(zeros)) ? n : int(sizeof(zeros));
        putbytes(w, zeros, piece);
        n -= piece;
    }
}

// Goes to an earlier place of the file; the next writes overwrite it.
static void seekback(aviwriter &w, uint64_t where)
{
    if(!w.file || w.failed || !w.file->stream.seekto(int64_t(where), SEEK_SET))
        w.failed = true;
}

// Back to the end after a patch.
static void seekend(aviwriter &w)
{
    if(!w.file || w.failed || !w.file->stream.seekto(int64_t(w.position), SEEK_SET))
        w.failed = true;
}

// Overwrites a 32-bit field at a noted position, then returns to the end.
static void patch32(aviwriter &w, uint64_t where, uint32_t v)
{
    // Zero means the field was never written. No real field can lie there, since the file begins
    // with the RIFF tag.
    if(!where)
        return;
    // put32 advances position by 4 even when it overwrites old bytes, so the end is saved here and
    // restored before seekend uses it.
    const uint64_t end = w.position;
    seekback(w, where);
    put32(w, v);
    w.position = end;
    seekend(w);
}

// ---- chunk mechanics -----------------------------------------------------------------

static void pushchunk(aviwriter &w)
{
    assert(w.chunkdepth + 1 < AVI_CHUNKSTACK);
    // Records where the payload begins, just after the size field. endlistchunk relies on this to
    // find the size at start - 4.
    w.chunkstack[++w.chunkdepth] = w.position;
}

// A chunk or list whose size is written when it ends.
static void startchunk(aviwriter &w, const char *fourcc, const char *listtype = nullptr)
{
    putfourcc(w, fourcc);
    // Placeholder that endlistchunk patches. The list type written after the push counts as part
    // of the size, as RIFF requires.
    put32(w, 0);
    pushchunk(w);
    if(listtype)
        putfourcc(w, listtype);
}

// A chunk whose size is known and written up front; its payload follows.
static void startsizedchunk(aviwriter &w, const char *fourcc, uint32_t size)
{
    putfourcc(w, fourcc);
    put32(w, size);
    pushchunk(w);
}

// Closes a chunk opened by startsizedchunk. It neither checks the announced size nor adds a pad
// byte, so the caller must write exactly the promised number of bytes, and an even one.
void aviwriter::endchunk()
{
    assert(chunkdepth >= 0);
    if(chunkdepth >= 0)
        chunkdepth--;
}

// Closes a chunk opened by startchunk by patching in the bytes written since its start. Nested
// chunks must be closed first, because the top of the stack is taken to be the matching one.
void aviwriter::endlistchunk()
{
    assert(chunkdepth >= 0);
    if(chunkdepth < 0)
        return;
    const uint64_t start = chunkstack[chunkdepth];
    const uint64_t size = position - start;
    patch32(*this, start - 4, uint32_t(size));
    // RIFF chunks start on even offsets. The pad byte is written after the size is taken, so it is
    // not counted in this chunk but is counted in the enclosing one.
    if(size & 1)
        put8(*this, 0);
    chunkdepth--;
}

// ---- life of a writer ----------------------------------------------------------------

static int evenup(int n)
{
    // I420 halves the colour planes in both directions, so odd sizes are rounded up: 639 becomes
    // 640.
    return n + (n & 1);
}

static int greatestdivisor(int a, int b)
{
    while(b)
    {
        const int r = a % b;
        a = b;
        b = r;
    }
    return a;
}

static bool is8bitformat(uint16_t format)
{
    // Masks off bit 15, which marks signed samples, so both 0x0008 and 0x8008 count as 8-bit.
    return (format & 0x7FFF) == 8;
}

static int framebytes(const aviwriter &w)
{
    // One full-size brightness plane plus two colour planes of a quarter size each: 640 by 480
    // gives 460800 bytes. The even sizes set at creation make the division exact.
    return w.width * w.height * 3 / 2;
}

void aviwritercreate(aviwriter &w, const char *filename, int fps, int width, int height,
                     int screenwidth, int screenheight, int soundfrequency, int soundchannels, uint16_t soundformat)
{
    w.width = evenup(width > 0 ? width : 2);
    w.height = evenup(height > 0 ? height : 2);
    w.fps = fps > 0 ? fps : 1;
    // The screen size is used only for the aspect ratio in the header. Falling back to the movie
    // size keeps both values above zero, so the divisor computed from them is never zero.
    w.screenwidth = screenwidth > 0 ? screenwidth : w.width;
    w.screenheight = screenheight > 0 ? screenheight : w.height;
    copytext(w.filename, filename ? filename : "");
    normalisepath(w.filename);
    if(!strchr(w.filename, '.') && strlen(w.filename) + 4 < FIXEDTEXT_SIZE)
        appendtext(w.filename, ".avi");
    // Frequency and channels are either both set or both zero, so later code tests the frequency
    // alone to know whether there is a sound stream.
    w.soundfrequency = soundfrequency > 0 && soundchannels > 0 ? soundfrequency : 0;
    w.soundchannels = w.soundfrequency ? soundchannels : 0;
    w.soundformat = soundformat;
}

static void startsegment(aviwriter &w);
static void finishsegment(aviwriter &w);

// The super index payload: its entries are filled in at close.
static uint64_t putsuperindex(aviwriter &w, const char *chunkid)
{
    startsizedchunk(w, "indx", 24 + 16 * AVI_MAXSEGMENTS);
    const uint64_t payload = w.position;
    // Four 32-bit words per entry, matching the 16 bytes reserved for each segment. The entry
    // count goes at payload + 4 and the entries start at payload + 24, the offsets that close
    // seeks to.
    put16(w, 4);
    put8(w, 0);
    put8(w, 0);
    put32(w, 0);
    putfourcc(w, chunkid);
    putzeros(w, 12 + 16 * AVI_MAXSEGMENTS);
    w.endchunk();
    return payload;
}

bool aviwriteropen(aviwriter &w)
{
    // written beside its name and renamed once complete, so a recording that
    // fails (a full disk) keeps an older movie of that name
    const char *path = resolvepath(w.filename, "wb");
    struct stat taken;
    // a directory in the way would never be replaced
    if(!path || (stat(path, &taken) == 0 && S_ISDIR(taken.st_mode)))
        return false;
    // From here the writer owns the file. If a later header write fails, the function returns
    // false with the file still set, and aviwriterclose is what releases it.
    w.file = new safeoutfile;
    if(!opensafeoutfile(*w.file, w.filename))
    {
        delete w.file;
        w.file = nullptr;
        return false;
    }
    const bool sound = w.soundfrequency > 0;
    const int samplebytes = is8bitformat(w.soundformat) ? 1 : 2;

    startchunk(w, "RIFF", "AVI ");
    startchunk(w, "LIST", "hdrl");

    startsizedchunk(w, "avih", 56);
    // Microseconds per frame, rounded down: 30 frames a second gives 33333. The exact rate is in
    // the stream header below, as a scale of 1 and a rate of fps.
    put32(w, uint32_t(1000000 / w.fps));
    put32(w, 0);
    put32(w, 0);
    // has an index, must use it
    put32(w, 0x10 | 0x20);
    w.avihframes = w.position;
    put32(w, 0);
    put32(w, 0);
    put32(w, sound ? 2 : 1);
    put32(w, 0);
    put32(w, uint32_t(w.width));
    put32(w, uint32_t(w.height));
    putzeros(w, 16);
    w.endchunk();

    startchunk(w, "LIST", "strl");
    startsizedchunk(w, "strh", 56);
    putfourcc(w, "vids");
    putfourcc(w, "I420");
    put32(w, 0);
    put16(w, 0);
    put16(w, 0);
    put32(w, 0);
    put32(w, 1);
    put32(w, uint32_t(w.fps));
    put32(w, 0);
    w.videolength = w.position;
    put32(w, 0);
    put32(w, uint32_t(framebytes(w)));
    put32(w, 0);
    put32(w, 0);
    put16(w, 0);
    put16(w, 0);
    put16(w, uint16_t(w.width));
    put16(w, uint16_t(w.height));
    w.endchunk();

    startsizedchunk(w, "strf", 40);
    put32(w, 40);
    put32(w, uint32_t(w.width));
    put32(w, uint32_t(w.height));
    // three planes, kept as the players expect
    put16(w, 3);
    put16(w, 12);
    putfourcc(w, "I420");
    put32(w, uint32_t(framebytes(w)));
    putzeros(w, 16);
    w.endchunk();

    w.videoindx = putsuperindex(w, "00dc");

    startsizedchunk(w, "vprp", 68);
    put32(w, 0);
    put32(w, 0);
    put32(w, uint32_t(w.fps));
    put32(w, uint32_t(w.width));
    put32(w, uint32_t(w.height));
    const int g = greatestdivisor(w.screenwidth, w.screenheight);
    // The aspect ratio is stored with the vertical part first. A 1920 by 1080 screen has a divisor
    // of 120, so 9 is written and then 16.
    put16(w, uint16_t(w.screenheight / g));
    put16(w, uint16_t(w.screenwidth / g));
    put32(w, uint32_t(w.width));
    put32(w, uint32_t(w.height));
    put32(w, 1);
    put32(w, uint32_t(w.height));
    put32(w, uint32_t(w.width));
    put32(w, uint32_t(w.height));
    put32(w, uint32_t(w.width));
    putzeros(w, 16);
    w.endchunk();
    w.endlistchunk();

    if(sound)
    {
        startchunk(w, "LIST", "strl");
        startsizedchunk(w, "strh", 56);
        putfourcc(w, "auds");
        put32(w, 1);
        put32(w, 0);
        put16(w, 0);
        put16(w, 0);
        put32(w, 0);
        put32(w, 1);
        put32(w, uint32_t(w.soundfrequency));
        put32(w, 0);
        w.soundlength = w.position;
        put32(w, 0);
        // Suggested buffer size: half a second of sound.
        put32(w, uint32_t(w.soundfrequency * samplebytes * w.soundchannels / 2));
        put32(w, 0);
        put32(w, uint32_t(samplebytes * w.soundchannels));
        putzeros(w, 8);
        w.endchunk();

        startsizedchunk(w, "strf", 18);
        put16(w, 1);
        put16(w, uint16_t(w.soundchannels));
        put32(w, uint32_t(w.soundfrequency));
        put32(w, uint32_t(samplebytes * w.soundfrequency * w.soundchannels));
        put16(w, uint16_t(samplebytes * w.soundchannels));
        put16(w, uint16_t(samplebytes * 8));
        put16(w, 0);
        w.endchunk();

        w.soundindx = putsuperindex(w, "01wb");
        w.endlistchunk();
    }

    startchunk(w, "LIST", "odml");
    startsizedchunk(w, "dmlh", 4);
    w.dmlhframes = w.position;
    put32(w, 0);
    w.endchunk();
    w.endlistchunk();

    startchunk(w, "LIST", "INFO");
    static const char software[] = "Vosk 2: Kelvorandix";
    // The size includes the terminating null and comes to an even 20 bytes. A text of another
    // length must keep it even, since endchunk does not pad.
    startsizedchunk(w, "ISFT", sizeof(software));
    putbytes(w, software, sizeof(software));
    w.endchunk();
    w.endlistchunk();

    // Ends the header list. The RIFF chunk stays open beneath it until finishsegment closes it.
    w.endlistchunk();

    startsegment(w);
    return !w.failed;
}

bool aviwriterclose(aviwriter &w)
{
    if(w.file)
    {
        // Must come before the patching: it writes the last indexes and fills in the counts and
        // index positions that the headers and super indexes need.
        if(w.segments.count)
            finishsegment(w);
        int videochunks = 0, videoframes = 0, soundchunks = 0, soundsegments = 0;
        for(const moviesegment &s : w.segments)
        {
            videochunks += s.videochunks;
            videoframes += s.videoframes;
            soundchunks += s.soundchunks;
            if(s.ix01)
                soundsegments++;
        }
        if(dbgmovie)
            consoleprinttype(CON_DEBUG, "fileframes: sound=%d, video=%d+%d(dups)\n", soundchunks, videochunks, videoframes - videochunks);
        if(w.segments.count)
        {
            const moviesegment &first = w.segments[0];
            // The main header counts the frames of the first RIFF part, repeats included, while
            // the dmlh field below holds the total over all segments.
            patch32(w, w.avihframes, uint32_t(first.videoframes));
            patch32(w, w.videolength, uint32_t(first.videochunks));
            if(first.soundchunks)
                patch32(w, w.soundlength, uint32_t(first.soundchunks));
            patch32(w, w.dmlhframes, uint32_t(videoframes));

            // The super index entries are written straight over the reserved zeros, which moves
            // position along, so the true end is kept here and restored afterwards.
            const uint64_t end = w.position;
            seekback(w, w.videoindx + 4);
            put32(w, uint32_t(w.segments.count));
            seekback(w, w.videoindx + 24);
            for(const moviesegment &s : w.segments)
            {
                put64(w, s.ix00);
                // This size covers the whole index chunk with its 8-byte header, as finishsegment
                // computed it.
                put32(w, uint32_t(s.ix00size));
                put32(w, uint32_t(s.videoframes));
            }
            if(soundsegments && w.soundindx)
            {
                seekback(w, w.soundindx + 4);
                put32(w, uint32_t(soundsegments));
                seekback(w, w.soundindx + 24);
                for(const moviesegment &s : w.segments)
                {
                    // A segment without sound has no sound index to point to. Skipping it keeps
                    // the entries in step with soundsegments, the count written above.
                    if(!s.ix01)
                        continue;
                    put64(w, s.ix01);
                    put32(w, uint32_t(s.ix01size));
                    put32(w, uint32_t(s.soundchunks));
                }
            }
            w.position = end;
            seekend(w);
        }
        // The success flag decides whether the finished file replaces an older movie of that name.
        if(!closesafeoutfile(*w.file, !w.failed))
            w.failed = true;
        delete w.file;
        w.file = nullptr;
    }
    const bool ok = !w.failed;
    memfree(w.yuvframe);
    w.yuvframe = nullptr;
    dynarrayfree(w.index);
    dynarrayfree(w.segments);
    // Minus one is the empty stack: pushchunk increments before it stores.
    w.chunkdepth = -1;
    return ok;
}

// ---- segments ------------------------------------------------------------------------

static void startsegment(aviwriter &w)
{
    startchunk(w, "LIST", "movi");
    moviesegment *s = dynarrayaddzero(w.segments);
    // Points at the movi tag itself, the base for this segment's index offsets. The first data
    // chunk therefore has offset 4.
    s->movi = w.position - 4;
    s->first = w.index.count;
}

// One standard index chunk of the segment's entries of one stream.
static void putstandardindex(aviwriter &w, const moviesegment &s, int stream, int n, const char *chunkid)
{
    // The caller's n must equal the number of entries of this stream from s.first on, because the
    // size and the count are written before the entries are walked.
    startsizedchunk(w, stream ? "ix01" : "ix00", uint32_t(24 + 8 * n));
    put16(w, 2);
    put8(w, 0);
    put8(w, 1);
    put32(w, uint32_t(n));
    putfourcc(w, chunkid);
    put64(w, s.movi);
    put32(w, 0);
    for(int i = s.first; i < w.index.count; i++)
    {
        const movieindexentry &e = w.index[i];
        if(e.stream != stream)
            continue;
        // Stored offsets point at the chunk header, while this kind of index wants the payload, 8
        // bytes further on.
        put32(w, e.offset + 8);
        // bit 31 clear: a key frame
        put32(w, uint32_t(e.size) & 0x7FFFFFFF);
    }
    w.endchunk();
}

static void finishsegment(aviwriter &w)
{
    moviesegment &s = w.segments.last();
    // Closes the movi list first, so that the indexes lie after it inside the RIFF chunk. The call
    // at the end of this function closes the RIFF chunk itself.
    w.endlistchunk();

    int video = 0, distinct = 0, sound = 0;
    const movieindexentry *previousvideo = nullptr;
    for(int i = s.first; i < w.index.count; i++)
    {
        const movieindexentry &e = w.index[i];
        if(e.stream)
        {
            sound++;
            continue;
        }
        video++;
        // compared with the previous video entry: a sound entry filed
        // between two repeats of one frame does not make a new chunk
        if(!previousvideo || previousvideo->offset != e.offset)
            distinct++;
        previousvideo = &e;
    }
    s.videoframes = video;
    s.videochunks = distinct;

    // The older idx1 index belongs to the first RIFF part only. With a single segment, the whole
    // index is that segment's, so no filtering is needed. Its offsets are relative to the movi tag
    // and point at chunk headers.
    if(w.segments.count == 1)
    {
        startsizedchunk(w, "idx1", uint32_t(16 * w.index.count));
        for(const movieindexentry &e : w.index)
        {
            putfourcc(w, e.stream ? "01wb" : "00dc");
            // key frame
            put32(w, 16);
            put32(w, e.offset);
            put32(w, uint32_t(e.size));
        }
        w.endchunk();
    }

    s.ix00 = w.position;
    putstandardindex(w, s, 0, video, "00dc");
    s.ix00size = 8 + 24 + 8 * video;
    if(sound > 0)
    {
        s.ix01 = w.position;
        s.soundchunks = sound;
        putstandardindex(w, s, 1, sound, "01wb");
        s.ix01size = 8 + 24 + 8 * sound;
    }
    w.endlistchunk();
}

// Before a data chunk of n payload bytes: a new segment when this one would
// grow past the limit. False when no further segment may be made.
static bool checksegment(aviwriter &w, int n)
{
    if(w.failed || !w.segments.count)
        return false;
    // Measures from the movi tag to the end of the new payload. The chunk header and the indexes
    // written later are not counted, so a segment can end somewhat above the limit.
    if(w.position + uint64_t(n) - w.segments.last().movi <= w.segmentlimit)
        return true;
    if(w.segments.count >= AVI_MAXSEGMENTS)
    {
        // The super indexes have room for AVI_MAXSEGMENTS entries. Once this is set, the writer
        // refuses further pictures and sound, but it has not failed and can still close normally.
        w.full = true;
        return false;
    }
    finishsegment(w);
    startchunk(w, "RIFF", "AVIX");
    startsegment(w);
    return !w.failed;
}

// ---- writing -------------------------------------------------------------------------

// Index entries are filed by frame: sound of frame f before the video
// entries of f, video after everything of frames up to f; never before the
// current segment's first entry.
static void addindexentry(aviwriter &w, int64_t frame, int stream, int size)
{
    // The offset is taken from the current position, so this must run after checksegment, which
    // may start a new segment, and before the chunk is written.
    movieindexentry e = {frame, stream, size, uint32_t(w.position - w.segments.last().movi)};
    const int first = w.segments.last().first;
    int at = w.index.count;
    while(at > first)
    {
        const movieindexentry &before = w.index[at - 1];
        // Walks back from the end to the entry the new one must follow. With video entries for
        // frames 0, 1 and 2 filed, sound for frame 1 passes 2 and 1 and lands right after 0.
        // Sounds of one frame keep their order of arrival.
        if(stream ? before.frame < frame || (before.stream && before.frame == frame) : before.frame <= frame)
            break;
        at--;
    }
    dynarrayinsert(w.index, at, e);
}

static void putdatachunk(aviwriter &w, const char *fourcc, const void *payload, int n)
{
    putfourcc(w, fourcc);
    // The size leaves out the pad byte, and the index entry for the chunk does too.
    put32(w, uint32_t(n));
    putbytes(w, payload, n);
    if(n & 1)
        put8(w, 0);
}

uint8_t *aviwriteryuvbuffer(aviwriter &w)
{
    // Allocated on first use and then reused for every picture. The writer owns it, and it stays
    // valid until aviwriterclose frees it.
    if(!w.yuvframe)
        w.yuvframe = (uint8_t *)memalloc(size_t(framebytes(w)));
    return w.yuvframe;
}

bool aviwritervideo(aviwriter &w, int64_t frame, const uint8_t *planes)
{
    if(w.failed || w.full || !w.file)
        return false;
    // This frame number already has an entry, so the picture is dropped and counted as success.
    if(frame < w.frameswritten)
        return true;
    const int n = framebytes(w);
    if(!checksegment(w, n))
        return false;
    // Fills skipped frames with the picture about to be written. With frameswritten at 5 and frame
    // 7, entries 5, 6 and 7 share one offset, a single chunk follows and frameswritten becomes 8.
    for(; w.frameswritten <= frame; w.frameswritten++)
        addindexentry(w, w.frameswritten, 0, n);
    putdatachunk(w, "00dc", planes, n);
    return !w.failed;
}

// To signed little-endian 16-bit or unsigned 8-bit, as RIFF PCM stores them.
static void tostoredsamples(uint16_t format, uint8_t *samples, int size)
{
    switch(format)
    {
    case 0x0010: // unsigned little-endian
        for(int i = 1; i < size; i += 2)
            samples[i] ^= 0x80;
        break;
    case 0x1010: // unsigned big-endian
        for(int i = 0; i + 1 < size; i += 2)
        {
            // Swaps the bytes and flips the sign bit in one pass: the bytes 80 01, unsigned 32769,
            // become 01 00, which is 1.
            const uint8_t high = samples[i];
            samples[i] = samples[i + 1];
            samples[i + 1] = high ^ 0x80;
        }
        break;
    case 0x9010: // signed big-endian
        for(int i = 0; i + 1 < size; i += 2)
        {
            const uint8_t high = samples[i];
            samples[i] = samples[i + 1];
            samples[i + 1] = high;
        }
        break;
    case 0x8008: // signed 8-bit
        for(int i = 0; i < size; i++)
            samples[i] = uint8_t(samples[i] + 128);
        break;
    default:
        break;
    }
}

bool aviwritersound(aviwriter &w, int64_t frame, uint8_t *samples, int size)
{
    if(w.failed || w.full || !w.file || !w.soundfrequency || size < 0)
        return false;
    // Converts in place, so the caller's buffer is changed even if checksegment then refuses the
    // chunk. Passing the same buffer again would convert it twice.
    tostoredsamples(w.soundformat, samples, size);
    if(!checksegment(w, size))
        return false;
    addindexentry(w, frame, 1, size);
    putdatachunk(w, "01wb", samples, size);
    return !w.failed;
}
