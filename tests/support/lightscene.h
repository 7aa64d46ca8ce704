// The generated lighting scene of the thread-count tests and the lightmap benchmark: a terrain of more than 4096 lit cells, 24 seeded lights (every fifth of radius 0), two spotlights, sun and sky light.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/gameseam.h"
#include "engine/lighting/lighting.h"
#include "engine/world/entities.h"
#include "tests/support/mapbytes.h"
#include "tests/support/scriptrun.h"
#include "tests/support/worldgen.h"

// Adds a light entity and drops the cache where it reaches; false when the
// entity list refused it.
inline bool addlightentity(float x, float y, float z, int radius, int r, int g, int b)
{
    const float o[3] = {x, y, z};
    int index = gameentities().count;
    if(!createentity(false, o, ENT_LIGHT, radius, r, g, b, 0, index))
        return false;
    droplightcache(index);
    return true;
}

// Replaces the world and the entities with the scene; false when an entity
// could not be made.
inline bool makelightscene()
{
    resetmap(10);
    clearentitylist();
    runscripttext("ambient 0x0A0A0A; skylight 0; sunlight 0; lightprecision 32; lightthreads 1");
    generateterrain(9, 8, 47);
    uint32_t seed = 12345;
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint32_t(n));
    };
    for(int i = 0; i < 24; i++)
    {
        const float x = float(rnd(512)), y = float(rnd(512)), z = float(300 + rnd(200));
        const int radius = i % 5 == 0 ? 0 : 40 + rnd(150);
        const int r = rnd(256), g = rnd(256), b = rnd(256);
        if(!addlightentity(x, y, z, radius, r, g, b))
            return false;
    }
    // two spotlights pointing down
    for(int i = 0; i < 2; i++)
    {
        liveentity *light = gameentities()[i + 1];
        const float o[3] = {light->o[0], light->o[1], light->o[2] - 10};
        int index = gameentities().count;
        liveentity *spot = createentity(false, o, ENT_SPOTLIGHT, 30, 0, 0, 0, 0, index);
        if(!spot)
            return false;
        light->attached = spot;
        spot->attached = light;
    }
    runscripttext("lightprecision 128; sunlight 0x404030; sunlightpitch 60; sunlightyaw 30; skylight 0x303050");
    return true;
}

inline void gatherlighting(const cube *block, std::string &out)
{
    for(int i = 0; i < 8; i++)
    {
        const cube *c = &block[i];
        if(c->children)
            gatherlighting(c->children, out);
        else if(c->ext)
        {
            out.append((const char *)c->ext->surfaces, sizeof(c->ext->surfaces));
            int n = 0;
            for(const facesurface &s : c->ext->surfaces)
                n = std::max(n, s.verts + surfacevertexcount(s));
            out.append((const char *)cubeextravertices(c->ext), size_t(n) * sizeof(facevertex));
        }
    }
}

// Every page's texels and every cell's surfaces and vertices: what a
// lightmap run leaves, to compare runs byte for byte.
inline std::string lightingstate()
{
    std::string out;
    for(const lightmappage &page : lightmappages)
    {
        out.append((const char *)&page.kind, sizeof(page.kind));
        if(page.pixels)
            out.append((const char *)page.pixels, size_t(LM_PAGESIZE) * LM_PAGESIZE * size_t(page.bpp));
    }
    gatherlighting(octreeroot, out);
    return out;
}

// Undoes the scene's links and settings (the world stays).
inline void droplightscene()
{
    for(int i = 0; i < 2 && i + 1 < gameentities().count; i++)
        gameentities()[i + 1]->attached = nullptr;
    runscripttext("lightprecision 32; sunlight 0; sunlightpitch 90; sunlightyaw 0; skylight 0");
}
