// The renderer's settings as the rest of the renderer reads them: read-only results of the GL set-up, the view, the mouse and the fog.
#pragma once

#include <cstdint>

// Registered once, at start-up, by rendersettings.cpp; read as plain
// globals. Main thread only.

extern int32_t glversion, glslversion, dbgexts;
extern int32_t fov, zoom, invmouse, fog, fogcolour, minimapcolour;
extern float sensitivity, sensitivityscale, zoomsens, zoomaccel, mouseaccel;
// The fog colour's red, green and blue bytes, kept by the `fogcolour` hook.
extern uint8_t fogcolor[3];
// The minimap background's bytes, kept by the `minimapcolour` hook.
extern uint8_t minimapcolor[3];
// The camera's settings.
extern int32_t zoomfov, avatarfov, avatarzoomfov, zoominvel, zoomoutvel, zoomautosens, thirdperson;
extern float thirdpersondistance, thirdpersonup, thirdpersonside;
