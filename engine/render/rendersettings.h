// The renderer's settings as the rest of the renderer reads them: read-only results of the GL set-up, the view, the mouse and the fog.
#pragma once

#include <cstdint>

#include "engine/shader/shadercaps.h"

// Registered once, at start-up, by rendersettings.cpp; read as plain
// globals. Main thread only.

extern int32_t glversion, glslversion, dbgexts;
// Read-only results of detectglcaps, and the driver bugs it may record.
extern int32_t avoidshaders, preferglsl, minimizetcusage, usevp2, usevp3, usetexrect, hasglsl;
extern int32_t ati_skybox_bug, ati_oq_bug, ati_minmax_bug, ati_ubo_bug;
extern int32_t nvidia_scissor_bug, rtscissor, blurtile, rtsharefb, wireframe;
// The projection's settings.
extern float nearplane, avatardepth, polygonoffsetfactor, polygonoffsetunits, depthoffset;
extern int32_t reflectclip;
extern int32_t fov, zoom, invmouse, fog, fogcolour, minimapcolour;
extern float sensitivity, sensitivityscale, zoomsens, zoomaccel, mouseaccel;
// The fog colour's red, green and blue bytes, kept by the `fogcolour` hook.
extern uint8_t fogcolor[3];
// The minimap background's bytes, kept by the `minimapcolour` hook.
extern uint8_t minimapcolor[3];
// The camera's settings.
extern int32_t zoomfov, avatarfov, avatarzoomfov, zoominvel, zoomoutvel, zoomautosens, thirdperson;
extern float thirdpersondistance, thirdpersonup, thirdpersonside;
