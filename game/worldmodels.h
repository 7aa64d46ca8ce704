// The game's models besides players in the world pass: items and entity markers, movables, rockets and bouncing objects, and their preloads.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/geom.h"
#include "engine/physics/physics.h"

// As with the players, each kind is first planned as plain data (which
// model where, turned how, with which flags, light and opacity) and the plan
// is then handed to drawmodel, so that the choices can be checked without a
// window. A plan points into the records it was made from (an entity's copy
// of its light aside) and is valid until they change: it is drawn at once.
// Main thread only.

// ---- plans ---------------------------------------------------------------------------------

// Animation code of every model here: the looping "mapmodel" animation.
enum
{
    WORLDMODELANIM = 36 | 0x80
};

struct worldmodeldraw
{
    const char *model = nullptr;
    // the map-model slot the model's name comes from, or -1: the draw looks
    // the name up again, as a load earlier in the plan may move the slots
    int32_t slot = -1;
    vec3 position = {0, 0, 0};
    float yaw = 0, pitch = 0;
    int32_t flags = 0;
    // the light record the draw uses (and, with world lighting, updates);
    // null uses the body's own
    bodylight *light = nullptr;
    dynent *body = nullptr;
    float transparent = 1;
    bodylight ownlight; // an entity's light, copied for the draw
};

// Items while spawned, teleports that show a model, carrots and respawn
// points, in entity order.
void planentitymodels(dynarray<worldmodeldraw> &out);
// Every alive movable whose map-model slot names a model.
void planmovables(dynarray<worldmodeldraw> &out);
// Rockets only: the monsters' missiles are only particles.
void planmissiles(dynarray<worldmodeldraw> &out);
// Grenades, gibs and debris; a fast one remembers its heading for when it slows down.
void planbouncers(dynarray<worldmodeldraw> &out);

// ---- drawing (inside the world pass's model batches) -----------------------------------------

void drawentitymodels();
void drawmovables();
void drawmissiles();
void drawbouncers();

// ---- preloading -----------------------------------------------------------------------------

// The entity kinds' models the current mode can show, the map-model slots
// of teleports and the map sounds of teleports and jump pads.
void preloadentitymodels();
// The rocket, grenade, gib and debris models.
void preloadprojectiles();
