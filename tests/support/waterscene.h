// Worlds for the water drawing tests: pools at two heights, water and water2 side by side, lava, glass, a waterfall into a pool and a red pillar, with material slots of test textures.
#pragma once

#include <GL/gl.h>
#include <cstring>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/water/water.h"
#include "engine/water/waterreflect.h"
#include "engine/world/world.h"
#include "tests/support/worldscene.h"

// Gives material slot index the textures as its layers, loaded.
inline void setmaterialslottextures(int index, const std::vector<textureentry *> &textures)
{
    matslot &m = materialslots[index];
    dynarrayshrink(m.layers, 0);
    for(textureentry *t : textures)
    {
        slotlayer layer = {};
        layer.kind = TEX_DIFFUSE;
        layer.tex = t;
        layer.combined = -1;
        dynarrayadd(m.layers, layer);
    }
    m.loaded = true;
    m.matvslot.scale = 1;
    m.matvslot.linked = true;
}

// Where the scene's parts stand.
struct waterscene
{
    worldscene base;
    int poolheight = 256, lowpoolheight = 240;
};

inline void fillmaterial(int x, int y, int z, int size, uint16_t material)
{
    cube *c = cellat(x, y, z, size);
    emptycube(c);
    c->material = material;
}

// The world scene with: a water pool (two cells) and a water2 pool beside
// it with tops at 256, a lower water pool with its top at 240, a lava pool,
// a glass cell on the floor, a water cell above the first pool whose sides
// are a waterfall, and a red pillar at the first pool's edge.
inline void buildwaterscene(waterscene &scene)
{
    buildworldscene(scene.base);
    fillmaterial(320, 96, 240, 16, MAT_WATER);
    fillmaterial(336, 96, 240, 16, MAT_WATER);
    fillmaterial(368, 96, 240, 16, MAT_WATER | 1);
    fillmaterial(128, 96, 224, 16, MAT_WATER);
    fillmaterial(128, 96, 240, 16, MAT_AIR);
    fillmaterial(416, 96, 240, 16, MAT_LAVA);
    fillmaterial(256, 64, 256, 16, MAT_GLASS);
    fillmaterial(336, 96, 256, 8, MAT_WATER);
    cube *pillar = cellat(352, 96, 256, 16);
    solidcube(pillar);
    for(int o = 0; o < 6; o++)
        pillar->texture[o] = uint16_t(scene.base.wall);
    const uint8_t white[3] = {255, 255, 255}, grey[3] = {128, 128, 255}, orange[3] = {255, 120, 0};
    textureentry *w = solidtexture("test/waterwhite", 16, 16, 3, white);
    textureentry *n = solidtexture("test/waternormal", 16, 16, 3, grey);
    textureentry *l = solidtexture("test/lava", 16, 16, 3, orange);
    setmaterialslottextures(MAT_WATER, {w, w, n, n, n, n});
    setmaterialslottextures(MAT_WATER | 1, {w, w, n, n, n, n});
    setmaterialslottextures(MAT_LAVA, {l, l});
}

// Lists every vertex array as visible, as an unculled view does.
inline void listallarrays()
{
    findvisiblevas(false);
}
