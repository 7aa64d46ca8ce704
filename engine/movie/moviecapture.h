// Movie recording: capturing drawn frames and mixed sound, and the encoder thread that writes them into an AVI file.
#pragma once

#include <cstdint>

// While a movie records, the main thread captures a frame after each drawn
// frame (and each loading screen) whenever the movie clock has reached a new
// frame number, into one of two `videobuffer`s; the encoder thread converts
// each filled buffer to YUV and writes it, with the sound the mixer produced
// up to that frame, through the aviwriter. Frame numbers the capture skipped
// become repeated index entries. The mixer's post-mix hook (SDL's audio
// thread) copies every mixed buffer into a ring of 128 entries stamped with
// the frame number of its time.
//
// The video lock guards the buffer indices and counts; the sound lock the
// ring's. The status, the bytes written and the quality figures are atomic:
// the encoder and the sound hook set them, the main thread reads them and
// ends the recording at its next capture once the status is not MOVIE_OK.
// The GL objects of the capture are made on first use while recording and
// released at stop and by the GL reset. Everything but the encoder and the
// hook is main thread only, with the GL context current.

enum
{
    MOVIE_OK = 0,
    MOVIE_STOPPED = 1,
    MOVIE_TOOSLOW = 2,
    MOVIE_FILEERROR = 3,
};

// What a captured buffer holds.
enum
{
    MOVIEFORMAT_BGRA = 0,  // BGRA rows bottom to top
    MOVIEFORMAT_PIXELYUV = 1, // Y, U, V in each pixel's first three bytes, rows bottom to top
    MOVIEFORMAT_PLANAR = 2, // Y, U, V planes ready to store, rows top to bottom
};

struct videobuffer
{
    uint8_t *pixels = nullptr; // width * height * 4 bytes
    int32_t width = 0, height = 0;
    int32_t bpp = 4;
    int64_t frame = -1; // capture frame number, -1 when free
    int32_t format = -1;
};

extern int32_t movieaccelblit, movieaccelyuv, movieaccel, moviesync, moview, movieh, moviefps, moviesound;
extern float movieminquality;

// ---- recording ------------------------------------------------------------------------

// Starts recording into name (".avi" added when it holds no '.'), size 0
// meaning the screen's. False, after "unable to create file %s", when the
// name is refused or the file cannot be made; false without a line when a
// movie already records.
bool startmovie(const char *name, int fps, int width, int height, bool sound);
// Ends recording: waits for the encoder, prints "movie recording halted: %s,
// %d frames" and closes the file. Nothing when not recording.
void stopmovie();
// After a frame is drawn and before the swap: captures a frame when one is
// due, then draws the recording overlay. Ends a recording whose status was
// set. Nothing when not recording.
void movieframe();
// Deletes the capture's framebuffers, textures and renderbuffer.
void releasemoviegl();
// True while recording.
bool movieactive();
// The present status (MOVIE_*); MOVIE_OK when not recording.
int moviestatus();
// Video frames the encoder has written so far, repeats included; 0 when not
// recording.
int64_t movieframeswritten();

// ---- capture (main thread) ------------------------------------------------------------

// Reads the window's frame into the buffer as capture frame n, scaling and
// converting on the graphics card where the settings and the driver allow.
// width and height are the movie's size.
void readmovieframe(videobuffer &buffer, int64_t n, int width, int height);
// The planar path's condition, shared with the encoder's choices.
bool movieplanarpossible(int width);
// The overlay's text for the bytes written and the quality (0..1), into a
// fixedtext.
void movieoverlaytext(char *text, uint64_t bytes, double quality);
// Converts a captured buffer into the movie's planes (width x height).
void convertmoviebuffer(const videobuffer &buffer, uint8_t *planes, int width, int height);
