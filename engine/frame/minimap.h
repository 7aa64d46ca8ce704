// The minimap: a square texture of the whole map seen from straight above, made on demand for the radar.
#pragma once

#include <cstdint>

#include "engine/render/render.h"

struct cube;

// The minimap is rendered into the framebuffer, copied into `minimaptex`
// (render.h, which also releases and binds it and holds the settings) and
// kept until the next refresh: after a full geometry rebuild and `recalc` (through refreshmaptextures), when `minimapsize` changes
// while a texture exists, and on the first frame after a refresh held back
// while the window was minimised. A mode without radar deletes the texture
// instead; so does a map without geometry, whose bounds are empty.
// `minimapcentre`, `minimapradius` and `minimapscale` keep the values of the
// last generation. Main thread only, with the GL context current.

// ---- making and dropping ----
// Renders the minimap into its texture; with empty bounds (no geometry, or
// no qualifying leaf under `minimapclip`) deletes it instead.
void generateminimap();
// generateminimap when the mode has a radar, else deletes the texture; the
// renderer's minimapresized (render.h).
void updateminimap();
// The environment maps and the minimap again, or only marks them due
// (`maptexturesdue`) while the window is minimised; the renderer's
// viewmapsdue after a full rebuild (render.h).
void refreshmaptextures();

// ---- bounds and size ----
// Grows min/max (integers, in place) by the leaves below the block of eight
// cells of edge size at origin that are neither entirely solid nor clip.
void minimapbounds(int32_t *min, int32_t *max, const cube *cells, const int32_t *origin, int size);
// The texture edge for the window and the settings: 2^minimapsize halved
// while above the window's smaller side or the driver's texture limit.
int minimaptexturesize(int windoww, int windowh);
