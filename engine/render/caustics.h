// Caustics: the animated light pattern projected from above onto the world under water, its frames and the separate multiplicative pass.
#pragma once

#include <cstdint>

struct worldrenderstate;
struct textureentry;

// The pattern is 32 greyscale frames, loaded lazily (by the map's material
// preparation when it has water, by the `caustics` hook, or at the first
// unit set-up) with a brightness prefix of the render path; the GL reset
// forgets them (releasecaustics) and the next use fetches them again.
// `causticsneeded` is set once a map with water asks and never cleared.
// Main thread only, with the GL context current.

enum
{
    NUMCAUSTICS = 32
};

// ---- state ----
extern textureentry *causticframes[NUMCAUSTICS]; // null until loaded
extern bool causticsneeded;

// ---- settings (registered with the renderer's settings) ----
extern int32_t caustics, causticscale, causticmillis;

// ---- loading ----
// With force marks the map as needing caustics; then claims the shader and
// fetches the frames when caustics are on and needed.
void preparecaustics(bool force);
// Loads the 32 frames with the prefix of the current render path; missing
// images come back as the fallback texture.
void fetchcaustictextures();
// Forgets the frames (they are fetched again on next use).
void releasecaustics();

// ---- drawing ----
// The frame pair and blend of game time: frame = (millis / period) mod 32,
// next = frame + 1 mod 32, blend the fraction of the period elapsed. period
// must not be 0.
void causticframeat(int32_t millis, int32_t period, int &frame, int &next, float &blend);
// Sets up units unit and unit + 1 with the current pair of frames for the
// share p of the view under water; with a colour its alpha carries the
// blend (and the caller sends it), else the colour is sent here.
void bindcausticunits(int unit, float p, float *color);
// The separate pass over the visible arrays, multiplying the frame by the
// pattern; entered with depth test GL_LEQUAL, depth writes off and blending
// on. Does nothing when causticscale or causticmillis is 0.
void drawcausticspass(worldrenderstate &state, float p, bool fogged);
