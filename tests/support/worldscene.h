// A small drawn world for tests of the world passes: solid-colour test textures in slots, a floor with deformed cells, a wall, water and alpha cells, and a camera.
#pragma once

#include <GL/gl.h>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/memory.h"
#include "engine/lighting/lighting.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"
#include "engine/texture/image.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/world/world.h"
#include "tests/support/worldgen.h"

// A texture of one colour (bpp 3 or 4) uploaded under the name; the
// texture table owns it.
inline textureentry *solidtexture(const char *name, int w, int h, int bpp, const uint8_t *rgba)
{
    image img;
    initimage(img, w, h, bpp);
    for(int i = 0; i < w * h; i++)
        memcpy(img.pixels + size_t(i) * size_t(bpp), rgba, size_t(bpp));
    textureentry *t = maketextureentry(nullptr, name, img, 0, true, false, false, -1);
    freeimage(img);
    return t;
}

// A new slot drawn with the shader (null: the standard world) over the
// layers (kind, texture), with its first vslot; returns the vslot's number.
inline int addtestslot(const char *shadername, const std::vector<std::pair<int, textureentry *>> &layers)
{
    slot *s = (slot *)memalloc(sizeof(slot));
    memset((void *)s, 0, sizeof(slot));
    s->index = slotlist.count;
    s->shader = shadername ? lookupshader(shadername) : stdworldshader;
    for(const auto &l : layers)
    {
        slotlayer layer = {};
        layer.kind = l.first;
        layer.tex = l.second;
        layer.combined = -1;
        dynarrayadd(s->layers, layer);
        s->texmask |= 1 << l.first;
    }
    // the layers carry their textures already: nothing is loaded by name
    s->loaded = true;
    dynarrayadd(slotlist, s);
    vslot *v = appendvslot();
    v->slot = s;
    s->variants = v;
    return v->index;
}

// Descends from the root to the cell of that origin and size, splitting
// leaves on the way.
inline cube *cellat(int x, int y, int z, int size)
{
    cube *block = octreeroot;
    int half = mapsize / 2, ox = 0, oy = 0, oz = 0;
    for(;;)
    {
        const int i = (x >= ox + half ? 1 : 0) | (y >= oy + half ? 2 : 0) | (z >= oz + half ? 4 : 0);
        cube *c = &block[i];
        ox += (i & 1) ? half : 0;
        oy += (i & 2) ? half : 0;
        oz += (i & 4) ? half : 0;
        if(half == size)
            return c;
        if(!c->children)
            splitcube(c, false, false);
        block = c->children;
        half /= 2;
    }
}

inline void texturecells(cube *block, int floor, int wall)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        for(int o = 0; o < 6; o++)
            c.texture[o] = uint16_t(o == 5 ? floor : wall);
        if(c.children)
            texturecells(c.children, floor, wall);
    }
}

// The vslots of the scene.
struct worldscene
{
    int floor = 0, wall = 0, glass = 0, blendtop = 0, glowwall = 0;
    dynent camera;
};

// A world of 512 units: solid below z 256 (the floor, some cells with
// pushed corners), a wall cube ahead of the camera, a water pool, an alpha
// cell and a floor patch with a blended top layer; the camera at (256, 24,
// 330) looking along +y and down. Textures: floor green, wall red (its
// right half dark grey with a blue glow), glass blue with alpha, the
// blended top layer yellow.
inline void buildworldscene(worldscene &scene)
{
    const uint8_t green[3] = {40, 200, 40}, red[3] = {200, 40, 40}, sky[3] = {0, 0, 0}, blue[4] = {40, 40, 220, 128};
    emptyslots();
    addtestslot(nullptr, {{0, solidtexture("test/sky", 8, 8, 3, sky)}});
    scene.floor = addtestslot(nullptr, {{0, solidtexture("test/green", 16, 16, 3, green)}});
    scene.wall = addtestslot(nullptr, {{0, solidtexture("test/red", 16, 16, 3, red)}});
    scene.glass = addtestslot(nullptr, {{0, solidtexture("test/blue", 16, 16, 4, blue)}});
    vslotlist[scene.glass]->alphafront = 0.5f;
    const uint8_t yellow[3] = {220, 200, 40};
    scene.blendtop = addtestslot(nullptr, {{0, solidtexture("test/yellow", 16, 16, 3, yellow)}});
    vslotlist[scene.blendtop]->layer = scene.floor;
    const uint8_t grey[3] = {40, 40, 40}, glow[3] = {0, 0, 160};
    scene.glowwall = addtestslot("glowworld", {{0, solidtexture("test/grey", 16, 16, 3, grey)}, {4, solidtexture("test/glow", 16, 16, 3, glow)}});

    resetworld(9);
    // the wall: a cube standing on the floor ahead
    solidcube(cellat(224, 160, 256, 32));
    cube *glowing = cellat(256, 160, 256, 32);
    solidcube(glowing);
    // deformed floor cells: corners pushed down
    for(int x = 160; x < 224; x += 16)
    {
        cube *c = cellat(x, 96, 240, 16);
        c->edges[8] = 0x40;
        c->edges[9] = 0x60;
        if(!edgesvalid(c))
            solidcube(c);
    }
    // a water pool and an alpha cell
    cube *pool = cellat(320, 96, 240, 16);
    emptycube(pool);
    pool->material = MAT_WATER;
    texturecells(octreeroot, scene.floor, scene.wall);
    for(int o = 0; o < 6; o++)
        glowing->texture[o] = uint16_t(scene.glowwall);
    cube *glass = cellat(192, 128, 256, 16);
    solidcube(glass);
    glass->material = MAT_ALPHA;
    for(int o = 0; o < 6; o++)
        glass->texture[o] = uint16_t(scene.glass);
    // a patch of floor whose yellow top layer is blended over the green
    for(int x = 224; x < 288; x += 16)
        for(int y = 64; y < 96; y += 16)
        {
            cube *c = cellat(x, y, 240, 16);
            defaultsurfaces(c);
            c->ext->surfaces[5].numverts = 0x40;
            c->texture[5] = uint16_t(scene.blendtop);
        }

    scene.camera.origin[0] = 256;
    scene.camera.origin[1] = 24;
    scene.camera.origin[2] = 330;
    scene.camera.yaw = 0;
    scene.camera.pitch = -18;
    camerabody = &scene.camera;
}

// The window's pixels as a binary PPM file (rows top first).
inline bool writescreenppm(const std::string &path, int w, int h)
{
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for(int y = h - 1; y >= 0; y--)
        out.write((const char *)pixels.data() + size_t(y) * size_t(w) * 3, std::streamsize(w) * 3);
    return bool(out);
}

// Where a world point lands on a w x h picture of the current view (rows
// top first).
inline void pictureposition(const vec3 &p, int w, int h, int &x, int &y)
{
    const float *m = view.mvpmatrix;
    const float cx = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float cy = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float cw = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    x = int((cx / cw * 0.5f + 0.5f) * w);
    y = h - 1 - int((cy / cw * 0.5f + 0.5f) * h);
}
