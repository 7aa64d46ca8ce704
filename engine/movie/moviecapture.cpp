// Movie recording: the recording state, start and stop, frame capture hand-over, the encoder thread, the sound hook and the overlay.
#include "engine/movie/moviecapture.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <GL/gl.h>
#include <atomic>
#include <cstring>

#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/audio.h"
#include "engine/core/clock.h"
#include "engine/core/loading.h"
#include "engine/core/screen.h"
#include "engine/movie/aviwriter.h"
#include "engine/movie/yuvconvert.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"

// Moves drawn frames and mixed sound from the main and audio threads to an encoder thread that
// writes them to a movie. startmovie opens the writer, resets the shared state, starts the encoder
// and then installs the sound hook; stopmovie takes these down again. In between, movieframe fills
// one of two buffers and queues it, and the encoder writes the sound stamped up to that frame,
// then the picture. Code that finds the recording must end sets the atomic status, and the next
// movieframe does the teardown.
extern int32_t dbgmovie;

INTVAR(movieaccelblit, 0, 0, 1);
INTVAR(movieaccelyuv, 0, 1, 1);
INTVARP(movieaccel, 0, 1, 1);
// With 1, movieframe waits for the encoder to free a buffer; with 0 it skips the capture, and
// repeats fill the gap later.
INTVARP(moviesync, 0, 0, 1);
// Compared with moviequality for each queued buffer. At 0 it cannot end a recording, as the
// quality stays above 0; at 1 the first repeated frame ends it.
FLOATVARP(movieminquality, 0.0f, 0.0f, 1.0f);
INTVARP(moview, 0, 320, 10000);
INTVARP(movieh, 0, 240, 10000);
INTVARP(moviefps, 1, 24, 1000);
INTVARP(moviesound, 0, 1, 1);

static void moviecmd(const char *name);
static void movierecordingcmd();
SCRIPTCOMMANDN(movie, moviecmd, "s");
SCRIPTCOMMANDN(movierecording, movierecordingcmd, "");

enum
{
    MOVIESOUNDRING = 128,
    MAXDUPWINDOW = 1000,
};

struct moviesoundchunk
{
    uint8_t *data = nullptr;
    int32_t size = 0, capacity = 0;
    int64_t stamp = 0; // video frame number when the mixer produced it
};

// ---- recording state (valid while `writer` is set; reset at every start) ------------

static struct
{
    // Doubles as the flag that a movie records. It is set before the encoder starts and cleared
    // after that thread has been joined, so the encoder can use it without a lock.
    aviwriter *writer = nullptr;
    std::atomic<int32_t> status{MOVIE_OK};
    int32_t starttime = 0;
    int32_t fps = 1;
    bool withsound = false;
    int64_t lastframe = -1;

    videobuffer buffers[2];
    // fullcount includes the buffer the encoder is working on, since that one is given back at the
    // start of its next cycle. At 2 the main thread has no buffer to fill.
    int writeindex = 0, readindex = 0, fullcount = 0;
    SDL_mutex *videolock = nullptr;
    SDL_cond *queued = nullptr, *released = nullptr;
    SDL_Thread *encoder = nullptr;

    moviesoundchunk sound[MOVIESOUNDRING];
    // soundcount likewise still counts the entries being written to the file, which keeps the hook
    // from overwriting them.
    int soundread = 0, soundwrite = 0, soundcount = 0;
    SDL_mutex *soundlock = nullptr;

    // frames repeated per written frame over the last second
    int32_t dupwindow[MAXDUPWINDOW] = {};
    int dupindex = 0;
    std::atomic<int32_t> dupsum{0};
    // copies of the writer's counters for the overlay
    std::atomic<uint64_t> bytes{0};
    std::atomic<int64_t> frames{0};
} movie;

int64_t movieframeswritten()
{
    return movie.writer ? movie.frames.load() : 0;
}

// Indexed by the MOVIE_ status values, so the order must match that enum.
static const char *const statustexts[] = {"ok", "stopped", "computer too slow", "file error"};

bool movieactive()
{
    return movie.writer != nullptr;
}

int moviestatus()
{
    return movie.writer ? movie.status.load() : MOVIE_OK;
}

// The first status set wins; the others would only hide why recording ended.
static void setmoviestatus(int32_t status)
{
    int32_t expected = MOVIE_OK;
    movie.status.compare_exchange_strong(expected, status);
}

// The movie clock: the live clock outside a frame (loading screens), else the
// frame's start, so every capture of one frame gets the same number. The
// sound hook calls this on the audio thread, reading single words only.
static int64_t moviecurrentframe()
{
    int32_t now = outsideframe ? readclock() : realmillis;
    int64_t t = int64_t(now) - movie.starttime;
    if(t < 0)
        t = 0;
    // Integer division rounds down: at 24 fps, 41 ms gives 984 / 1000 = frame 0 and 42 ms gives
    // 1008 / 1000 = frame 1. The 64-bit product leaves room for long recordings.
    return t * movie.fps / 1000;
}

// The share of real captures among the frames written, with dupsum covering the last fps buffers.
// At 24 fps, 24 repeats give 1 - 24 / 48 = 0.5, and none give 1.0.
static double moviequality()
{
    double sum = double(movie.dupsum.load());
    return 1.0 - sum / (sum + double(movie.fps));
}

static void screensize(int &w, int &h)
{
    w = screensurface ? screensurface->w : scr_w;
    h = screensurface ? screensurface->h : scr_h;
}

// ---- the encoder thread ------------------------------------------------------------

void convertmoviebuffer(const videobuffer &buffer, uint8_t *planes, int width, int height)
{
    // A planar buffer already holds the movie's bytes, 115200 of them at 320 x 240, so it is just
    // copied. BGRA pixels are scaled when the buffer differs from the movie's size, as a plain
    // read of the screen may.
    if(buffer.format == MOVIEFORMAT_PLANAR)
        memcpy(planes, buffer.pixels, size_t(width) * size_t(height) * 3 / 2);
    else if(buffer.format == MOVIEFORMAT_PIXELYUV)
        pixelyuvtoplanes(buffer.pixels, width, height, buffer.width, planes);
    else if(buffer.width == width && buffer.height == height)
        bgratoyuv(buffer.pixels, width, height, buffer.width, planes);
    else
        scaletoyuv(buffer.pixels, buffer.width, buffer.height, buffer.width, planes, width, height);
}

// Writes the ring's sound up to the buffer's frame; returns how many entries
// it took, which the next cycle releases.
static int writemoviesound(aviwriter &w, int64_t frame)
{
    // The lock is held just for counting. The entries can be read after it because they stay in
    // soundcount until movieencoder releases them, and the hook does not write to counted entries.
    SDL_LockMutex(movie.soundlock);
    int n = 0;
    // Stops at the first later stamp: with stamps 3, 4, 6 and frame 5 it takes two entries and
    // leaves the third for a later buffer.
    while(n < movie.soundcount && movie.sound[(movie.soundread + n) % MOVIESOUNDRING].stamp <= frame)
        n++;
    int first = movie.soundread;
    SDL_UnlockMutex(movie.soundlock);
    for(int i = 0; i < n; i++)
    {
        moviesoundchunk &chunk = movie.sound[(first + i) % MOVIESOUNDRING];
        if(!aviwritersound(w, chunk.stamp, chunk.data, chunk.size))
        {
            setmoviestatus(MOVIE_FILEERROR);
            break;
        }
    }
    return n;
}

// One cycle gives back what the previous one used, waits for a filled buffer, then writes its
// sound and its picture. Giving back a cycle late lets the slow conversion and file writes run
// without holding a lock.
static int movieencoder(void *)
{
    aviwriter &w = *movie.writer;
    bool processed = false;
    int soundtaken = 0;
    for(;;)
    {
        SDL_LockMutex(movie.videolock);
        if(processed)
        {
            movie.readindex = (movie.readindex + 1) % 2;
            movie.fullcount--;
            processed = false;
        }
        SDL_CondSignal(movie.released);
        while(movie.fullcount == 0)
        {
            // Tested before each wait, because a stop may come while no buffer is queued. Without
            // this the thread would sleep on and stopmovie would wait for it without end.
            if(movie.status.load() != MOVIE_OK)
            {
                SDL_UnlockMutex(movie.videolock);
                return 0;
            }
            SDL_CondWait(movie.queued, movie.videolock);
        }
        if(movie.status.load() != MOVIE_OK)
        {
            SDL_UnlockMutex(movie.videolock);
            return 0;
        }
        // Usable after the unlock, since fullcount still counts this buffer and movieframe fills
        // just the other one.
        videobuffer &m = movie.buffers[movie.readindex];
        SDL_UnlockMutex(movie.videolock);

        if(w.soundfrequency)
        {
            SDL_LockMutex(movie.soundlock);
            // Frees the entries written in the previous cycle before new ones are taken; otherwise
            // the same sound would be written again.
            movie.soundread = (movie.soundread + soundtaken) % MOVIESOUNDRING;
            movie.soundcount -= soundtaken;
            SDL_UnlockMutex(movie.soundlock);
            soundtaken = writemoviesound(w, m.frame);
        }

        // Frame numbers passed over since the last write become repeats: with 10 frames written, a
        // buffer for frame 12 gives 2, for numbers 10 and 11.
        const int64_t written = w.frameswritten, a = m.frame;
        if(a - written + 1 > 0)
        {
            // capped so that a second's sum stays within 32 bits
            int64_t repeats = a - written;
            int32_t d = repeats > 1000000 ? 1000000 : int32_t(repeats);
            movie.dupsum.fetch_add(d - movie.dupwindow[movie.dupindex]);
            movie.dupwindow[movie.dupindex] = d;
            movie.dupindex = (movie.dupindex + 1) % movie.fps;
        }
        if(double(movieminquality) > moviequality())
        {
            // Leaves processed false, so the buffer is not released; the status just set makes the
            // next cycle return.
            setmoviestatus(MOVIE_TOOSLOW);
            continue;
        }
        // a frame already written (it cannot normally come) is let go rather
        // than taken again and again
        if(a >= written)
        {
            uint8_t *planes = aviwriteryuvbuffer(w);
            convertmoviebuffer(m, planes, w.width, w.height);
            if(!aviwritervideo(w, a, planes) || w.failed || w.full)
                setmoviestatus(MOVIE_FILEERROR);
        }
        movie.bytes.store(w.position);
        movie.frames.store(w.frameswritten);
        m.frame = -1;
        processed = true;
    }
}

// ---- the sound hook (SDL's audio thread) ------------------------------------------------

static void moviesoundhook(void *, Uint8 *stream, int len)
{
    if(len <= 0)
        return;
    // A sound reset keeps this hook but may reopen the device at another
    // rate or format, which the file's sound stream cannot take: the
    // recording ends while its sound is still right. While the device is
    // only half open its format is unknown and the buffer is let go.
    int frequency = 0, channels = 0;
    uint16_t format = 0;
    if(!Mix_QuerySpec(&frequency, &format, &channels))
        return;
    const aviwriter &w = *movie.writer;
    if(frequency != w.soundfrequency || channels != w.soundchannels || format != w.soundformat)
    {
        setmoviestatus(MOVIE_STOPPED);
        return;
    }
    SDL_LockMutex(movie.soundlock);
    // A full ring drops the new buffer instead of waiting, as blocking here would hold up the
    // audio device.
    if(movie.soundcount >= MOVIESOUNDRING)
    {
        // a lost buffer only matters to a recording that asks for perfection
        if(movieminquality >= 1.0f)
            setmoviestatus(MOVIE_TOOSLOW);
    }
    else if(movie.status.load() == MOVIE_OK)
    {
        moviesoundchunk &chunk = movie.sound[movie.soundwrite];
        movie.soundwrite = (movie.soundwrite + 1) % MOVIESOUNDRING;
        movie.soundcount++;
        if(chunk.capacity < len)
        {
            chunk.data = static_cast<uint8_t *>(memrealloc(chunk.data, size_t(len)));
            chunk.capacity = len;
        }
        memcpy(chunk.data, stream, size_t(len));
        chunk.size = len;
        chunk.stamp = moviecurrentframe();
    }
    SDL_UnlockMutex(movie.soundlock);
}

// ---- start and stop ---------------------------------------------------------------------

static const char *soundformatname(uint16_t format)
{
    switch(format)
    {
    case AUDIO_U8: return "u8";
    case AUDIO_U16LSB: return "u16l";
    case AUDIO_U16MSB: return "u16b";
    case AUDIO_S8: return "s8";
    case AUDIO_S16LSB: return "s16l";
    case AUDIO_S16MSB: return "s16b";
    default: return "unkn";
    }
}

// Needs the encoder ended and the hook removed, as both use what is freed here. The null tests let
// startmovie call it when just some of the locks were made.
static void freemoviestate()
{
    for(videobuffer &b : movie.buffers)
    {
        memfree(b.pixels);
        b = videobuffer();
    }
    for(moviesoundchunk &c : movie.sound)
    {
        memfree(c.data);
        c = moviesoundchunk();
    }
    if(movie.queued)
        SDL_DestroyCond(movie.queued);
    if(movie.released)
        SDL_DestroyCond(movie.released);
    if(movie.videolock)
        SDL_DestroyMutex(movie.videolock);
    if(movie.soundlock)
        SDL_DestroyMutex(movie.soundlock);
    movie.queued = movie.released = nullptr;
    movie.videolock = movie.soundlock = nullptr;
}

// The writer is opened before the shared state is touched, so a refused name or a failed open
// leaves that state alone. The encoder and the hook come last because they use it at once.
bool startmovie(const char *name, int fps, int width, int height, bool sound)
{
    if(movie.writer)
        return false;
    static const char *const shadernames[] = {"moviergb", "movieyuv", "moviey", "movieu", "moviev"};
    for(const char *s : shadernames)
        claimshader(s);
    // the repeat window holds one second of frames
    if(fps < 1)
        fps = 1;
    if(fps > MAXDUPWINDOW)
        fps = MAXDUPWINDOW;
    int currentfps = 0, best = 0, worst = 0;
    fpsfromhistory(currentfps, best, worst);
    if(currentfps < fps)
        consoleprinttype(CON_WARN, "frame rate may be too low to capture at %d fps", fps);

    int sw = 0, sh = 0;
    screensize(sw, sh);
    if(width <= 0)
        width = sw;
    if(height <= 0)
        height = sh;
    int frequency = 0, channels = 0;
    uint16_t format = 0;
    if(sound && !audiounavailable)
    {
        // A frequency of 0 makes the writer leave out the sound stream, so a failed query still
        // gives a silent movie.
        if(!Mix_QuerySpec(&frequency, &format, &channels))
            frequency = channels = 0;
        else if(dbgmovie)
            consoleprinttype(CON_DEBUG, "soundspec: %dhz %s x %d", frequency, soundformatname(format), channels);
    }
    // a map's script may name the movie: it stays inside the home directory
    if(!name || !safedataname(name))
    {
        consoleprinttype(CON_ERROR, "unable to create file %s", name ? name : "");
        return false;
    }
    aviwriter *w = new aviwriter;
    aviwritercreate(*w, name, fps, width, height, sw, sh, frequency, channels, format);
    if(!aviwriteropen(*w))
    {
        consoleprinttype(CON_ERROR, "unable to create file %s", name);
        aviwriterclose(*w);
        delete w;
        return false;
    }
    consoleprint("movie recording to: %s %dx%d @ %dfps%s", w->filename, w->width, w->height, w->fps,
                 w->soundfrequency ? " + sound" : "");

    // movieencoder reads this pointer first, so it must be set before the thread is created.
    movie.writer = w;
    movie.fps = w->fps;
    movie.withsound = w->soundfrequency != 0;
    movie.status.store(MOVIE_OK);
    // Makes the same clock choice as moviecurrentframe, so frame numbers count from 0 at this
    // moment.
    movie.starttime = outsideframe ? readclock() : realmillis;
    memset(movie.dupwindow, 0, sizeof(movie.dupwindow));
    movie.dupindex = 0;
    movie.dupsum.store(0);
    movie.bytes.store(w->position);
    movie.frames.store(0);
    movie.lastframe = -1;
    for(videobuffer &b : movie.buffers)
    {
        b.frame = -1;
        b.format = -1;
    }
    movie.writeindex = movie.readindex = movie.fullcount = 0;
    movie.soundread = movie.soundwrite = movie.soundcount = 0;

    movie.soundlock = SDL_CreateMutex();
    movie.videolock = SDL_CreateMutex();
    movie.queued = SDL_CreateCond();
    movie.released = SDL_CreateCond();
    movie.encoder = movie.soundlock && movie.videolock && movie.queued && movie.released ? SDL_CreateThread(movieencoder, nullptr) : nullptr;
    if(!movie.encoder)
    {
        consoleprinttype(CON_ERROR, "unable to create file %s", name);
        freemoviestate();
        aviwriterclose(*w);
        delete w;
        movie.writer = nullptr;
        return false;
    }
    if(movie.withsound)
        Mix_SetPostMix(moviesoundhook, nullptr);
    return true;
}

void stopmovie()
{
    if(!movie.writer)
        return;
    // Keeps an earlier reason, since the first status set wins; the message below then names it.
    setmoviestatus(MOVIE_STOPPED);
    if(movie.withsound)
        Mix_SetPostMix(nullptr, nullptr);
    // Taking the lock for the signal keeps it from falling between the encoder's status test and
    // its wait, where it would be lost.
    SDL_LockMutex(movie.videolock);
    SDL_CondSignal(movie.queued);
    SDL_UnlockMutex(movie.videolock);
    SDL_WaitThread(movie.encoder, nullptr);
    movie.encoder = nullptr;

    releasemoviegl();
    freemoviestate();
    aviwriter *w = movie.writer;
    // From here the encoder has ended, so its status and the writer's own counter are final.
    int status = movie.status.load();
    consoleprint("movie recording halted: %s, %d frames", statustexts[status], int(w->frameswritten));
    // the indexes are written last: a file that could not take them is no good
    if(!aviwriterclose(*w))
        consoleprinttype(CON_ERROR, "unable to finish file %s", w->filename);
    delete w;
    movie.writer = nullptr;
    movie.status.store(MOVIE_OK);
}

// ---- capture (main thread) ----------------------------------------------------------------

static void drawmovieoverlay();

void movieframe()
{
    if(!movie.writer)
        return;
    if(movie.status.load() != MOVIE_OK)
    {
        stopmovie();
        return;
    }
    SDL_LockMutex(movie.videolock);
    // the encoder may end on its own (a failed write): wait only while it runs
    if(moviesync)
        while(movie.fullcount >= 2 && movie.status.load() == MOVIE_OK)
            SDL_CondWaitTimeout(movie.released, movie.videolock, 100);
    // With both buffers full the frame is passed over, and the next capture's higher number makes
    // the encoder fill the gap.
    if(movie.fullcount < 2)
    {
        int64_t n = moviecurrentframe();
        if(movie.lastframe < 0 || movie.lastframe < n)
        {
            videobuffer &b = movie.buffers[movie.writeindex];
            // The read-back runs unlocked so the encoder can go on. This buffer is not counted in
            // fullcount yet, so the encoder does not touch it.
            SDL_UnlockMutex(movie.videolock);
            readmovieframe(b, n, movie.writer->width, movie.writer->height);
            SDL_LockMutex(movie.videolock);
            movie.lastframe = n;
            movie.fullcount++;
            movie.writeindex = (movie.writeindex + 1) % 2;
            SDL_CondSignal(movie.queued);
        }
    }
    SDL_UnlockMutex(movie.videolock);
    // Drawn after the read-back, so this frame's text does not get into its own capture.
    drawmovieoverlay();
}

// ---- the overlay ----------------------------------------------------------------------------

void movieoverlaytext(char *text, uint64_t bytes, double quality)
{
    // Units are decimal: 1500000 bytes show as 1.5MB. The percentage is cut, not rounded, so 0.999
    // shows as 99%.
    const char *unit = "KB";
    double amount = double(bytes) / 1000.0;
    if(bytes >= 1000000000ull)
    {
        unit = "GB";
        amount = double(bytes) / 1e9;
    }
    else if(bytes >= 1000000ull)
    {
        unit = "MB";
        amount = double(bytes) / 1000000.0;
    }
    formattext(text, "recorded %.1f%s %d%%", amount, unit, int(quality * 100.0));
}

static void drawmovieoverlay()
{
    if(!curfont)
        return;
    fixedtext text;
    movieoverlaytext(text, movie.bytes.load(), moviequality());

    int w = 0, h = 0;
    screensize(w, h);
    textresolution(w, h);
    if(aspect > 0)
        w = int(aspect * float(h));
    int fh = fontheight();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Text is drawn at a third of its size, so the positions below are in thirds of a unit: with w
    // 640 and a font height of 64, x is 1920 - 640 = 1280, which lands at 426.7.
    glScalef(1.0f / 3.0f, 1.0f / 3.0f, 1);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    // the textured shader: the untextured one would draw the glyphs as boxes
    applyshader(defaultshader);
    painttext(text, 3 * w - 10 * fh, 3 * h - fh - 3 * fh / 2, 255, 255, 255, 255, -1, -1);
    unbindshader();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// ---- commands ---------------------------------------------------------------------------------

static void moviecmd(const char *name)
{
    // An empty name stops the recording; a name given while a movie records is ignored, and the
    // running one goes on.
    if(name[0])
    {
        if(!movie.writer && !overridingwriterefused("movie"))
            startmovie(name, moviefps, moview, movieh, moviesound != 0);
    }
    else
        stopmovie();
}

static void movierecordingcmd()
{
    returnint(movie.writer ? 1 : 0);
}
