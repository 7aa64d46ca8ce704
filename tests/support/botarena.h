// A flat arena for bots: the map with its spawn points, items and mode objects, and a waypoint grid over it in the game's file format.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "game/entitytypes.h"
#include "tests/support/mapbytes.h"

// The arena is the open floor of an empty map of scale 10 (z = botarenafloor);
// its square from botarenalow to botarenahigh carries a waypoint every
// botarenagrid units, linked to its four neighbours.
const float botarenafloor = 512;
const int botarenalow = 128, botarenahigh = 896, botarenagrid = 64;

// Mode objects the arena may carry.
enum
{
    ARENA_PLAIN = 0, // spawns and items only
    ARENA_FLAGS = 1, // a flag per team at either end (flag and collect modes)
    ARENA_BASES = 2  // a base at each end of both axes and one in the middle
};

inline int botarenawaypointcount()
{
    const int side = (botarenahigh - botarenalow) / botarenagrid + 1;
    return side * side;
}

// Saves the arena as the named map of the current home's packages; false
// when an entity or the file could not be made.
inline bool writebotarena(const char *name, int objects)
{
    resetmap(10);
    struct placed
    {
        int type;
        float x, y;
        int attr1, attr2;
    };
    std::vector<placed> ents;
    for(int i = 0; i < 8; i++)
    {
        const float a = float(i) * 0.785398f;
        ents.push_back({ENT_PLAYERSTART, 512 + 300 * cosf(a), 512 + 300 * sinf(a), 0, 0});
    }
    for(int i = 0; i < 4; i++)
        ents.push_back({ENT_SHELLS + i, float(256 + 160 * i), 512, 0, 0});
    if(objects == ARENA_FLAGS)
    {
        ents.push_back({ENT_FLAG, 192, 512, 0, 1});
        ents.push_back({ENT_FLAG, 832, 512, 0, 2});
    }
    else if(objects == ARENA_BASES)
    {
        ents.push_back({ENT_BASE, 192, 512, 1, 0});
        ents.push_back({ENT_BASE, 832, 512, 2, 0});
        ents.push_back({ENT_BASE, 512, 512, 3, 0});
        // five bases, so one team seldom holds them all (a win that ends the
        // game) before the other has held one
        ents.push_back({ENT_BASE, 512, 192, 4, 0});
        ents.push_back({ENT_BASE, 512, 832, 5, 0});
    }
    for(const placed &p : ents)
    {
        const float o[3] = {p.x, p.y, botarenafloor};
        int at = -1;
        liveentity *e = createentity(true, o, p.type, p.attr1, p.attr2, 0, 0, 0, at);
        if(!e)
            return false;
        e->attr1 = int16_t(p.attr1);
        e->attr2 = int16_t(p.attr2);
        modifyentlink(LINK_ADD, at, e);
    }
    return savemapfile(name, true);
}

// The grid as the game reads a waypoint file: gzip, "OWPT", a 16-bit count,
// then per point three floats and a count of 16-bit links.
inline bool writebotarenawaypoints(const std::string &path)
{
    const int side = (botarenahigh - botarenalow) / botarenagrid + 1;
    auto index = [side](int i, int j) { return uint16_t(1 + i * side + j); };
    std::vector<uint8_t> out = {'O', 'W', 'P', 'T'};
    auto put16 = [&out](uint16_t v) {
        out.push_back(uint8_t(v & 0xff));
        out.push_back(uint8_t(v >> 8));
    };
    put16(uint16_t(side * side));
    for(int i = 0; i < side; i++)
        for(int j = 0; j < side; j++)
        {
            const float p[3] = {float(botarenalow + i * botarenagrid), float(botarenalow + j * botarenagrid), botarenafloor};
            const uint8_t *bytes = reinterpret_cast<const uint8_t *>(p);
            out.insert(out.end(), bytes, bytes + sizeof(p));
            std::vector<uint16_t> links;
            if(i > 0)
                links.push_back(index(i - 1, j));
            if(i + 1 < side)
                links.push_back(index(i + 1, j));
            if(j > 0)
                links.push_back(index(i, j - 1));
            if(j + 1 < side)
                links.push_back(index(i, j + 1));
            out.push_back(uint8_t(links.size()));
            for(uint16_t l : links)
                put16(l);
        }
    gzFile f = gzopen(path.c_str(), "wb9");
    if(!f)
        return false;
    const bool whole = gzwrite(f, out.data(), unsigned(out.size())) == int(out.size());
    return gzclose(f) == Z_OK && whole;
}
