// Map files for tests: bytes built by hand, gzip files written and read with zlib itself, and a clean world.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/world/entities.h"
#include "engine/world/worldlife.h"

// Little-endian bytes in the order they are put.
struct bytewriter
{
    std::string data;

    bytewriter &u8(int v)
    {
        data.push_back(char(uint8_t(v)));
        return *this;
    }
    bytewriter &u16(int v)
    {
        return u8(v).u8(v >> 8);
    }
    bytewriter &i32(int32_t v)
    {
        uint32_t u = uint32_t(v);
        return u8(int(u)).u8(int(u >> 8)).u8(int(u >> 16)).u8(int(u >> 24));
    }
    bytewriter &f32(float f)
    {
        int32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        return i32(bits);
    }
    bytewriter &bytes(const void *p, size_t n)
    {
        data.append((const char *)p, n);
        return *this;
    }
    bytewriter &text(const std::string &s)
    {
        data.append(s);
        return *this;
    }
    bytewriter &zeros(size_t n)
    {
        data.append(n, '\0');
        return *this;
    }
};

// Compresses bytes into a gzip file with zlib's own writer; false on failure.
inline bool writegzipbytes(const std::string &path, const std::string &bytes)
{
    gzFile f = gzopen(path.c_str(), "wb9");
    if(!f)
        return false;
    bool ok = bytes.empty() || gzwrite(f, bytes.data(), unsigned(bytes.size())) == int(bytes.size());
    return gzclose(f) == Z_OK && ok;
}

// The decompressed bytes of a gzip file read with zlib's own reader.
inline std::string readgzipbytes(const std::string &path)
{
    std::string out;
    gzFile f = gzopen(path.c_str(), "rb");
    if(!f)
        return out;
    char chunk[65536];
    int n;
    while((n = gzread(f, chunk, sizeof(chunk))) > 0)
        out.append(chunk, size_t(n));
    gzclose(f);
    return out;
}

inline int32_t readint32at(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    for(int i = 3; i >= 0; i--)
        v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
    return int32_t(v);
}

// The record of one cell with nothing but its kind and six slots, as a file
// of that version stores it: old versions add their own bytes after the
// slots (three skipped bytes before version 7, an empty old mask before 32).
inline void plaincell(bytewriter &w, int version, int kind, int slot = 1)
{
    w.u8(kind);
    if(kind == 3)
        for(int i = 0; i < 12; i++)
            w.u8(0x80);
    for(int j = 0; j < 6; j++)
    {
        if(version <= 13)
            w.u8(slot);
        else
            w.u16(slot);
    }
    if(version <= 6)
        w.zeros(3);
    else if(version <= 31)
        w.u8(0);
}

// Edge bytes of a cell whose low z face lies in the plane y = 4: the y edges
// at z = 0 have both ends at 4, so the face is the line from x = 0 to 8.
inline void collapsedlowzface(bytewriter &w)
{
    for(int e = 0; e < 12; e++)
        w.u8(e == 4 || e == 6 ? 0x44 : 0x80);
}

// A current-form record of root cell 0 with one face surface on face 4
// (low z), followed by the seven other root cells plain.
struct facefixture
{
    bool merged = false;
    bool collapsed = false; // collapsedlowzface instead of a solid cell
    int mask = 0;           // vertex mask as stored
    int count = 4;          // vertices of the layer
    std::vector<int> payload; // the uint16s after the four surface bytes

    std::string octree() const
    {
        bytewriter w;
        int flags = 0x20 | (merged ? 0x80 : 0);
        w.u8((collapsed ? 3 : 2) | flags);
        if(collapsed)
            collapsedlowzface(w);
        for(int j = 0; j < 6; j++)
            w.u16(1);
        if(merged)
            w.u8(1 << 4);
        w.u8(1 << 4).u8(count);
        w.u8(7).u8(0).u8(mask).u8(0x20 | count);
        for(int v : payload)
            w.u16(v);
        for(int i = 1; i < 8; i++)
            plaincell(w, 33, i < 4 ? 2 : 1);
        return w.data;
    }
};

// Faces whose stored form disagrees with their cell, all of which a reader
// takes: on face 4 of a cell at the origin, c is y and r is x, in eighths.
struct facefixturecase
{
    const char *what;
    facefixture face;
};
inline std::vector<facefixturecase> facefixturecases()
{
    return {
        // positions of a face that is not merged, more than its four corners
        {"pentagon", {false, false, 0x04, 5, {100, 100, 100, 3000, 2000, 3900, 3900, 3000, 3900, 100}}},
        // the same with four positions that are not the corners
        {"quad", {false, false, 0x04, 4, {100, 100, 100, 3000, 3000, 3000, 3000, 100}}},
        // a merged face on an edge-on plane: its positions come from the corners
        {"edge-on merged", {true, true, 0x00, 4, {}}},
        {"edge-on merged triangle", {true, true, 0x02, 3, {}}},
        // normals of which one is zero: no shared normal may stand for them
        {"zero normal", {false, false, 0x80, 4, {9, 0, 9, 9}}},
        // a merged face reaching far outside its cell, above every level a
        // region of a small world builds
        {"merged far outside", {true, false, 0x04, 4, {100, 100, 100, 60000, 60000, 60000, 60000, 100}}},
    };
}

// Root cells a save stores otherwise than they are written here: a shaped
// record whose first face word is empty while the others are not, and a
// branch with face data of its own (slots, a material, a surface).
inline std::string oddcellrecords()
{
    bytewriter w;
    w.u8(3);
    for(int e = 0; e < 12; e++)
        w.u8(e < 4 ? 0 : 0x80);
    for(int j = 0; j < 6; j++)
        w.u16(5);
    w.u8(4 | 0x40 | 0x20);
    for(int j = 0; j < 6; j++)
        w.u16(9);
    w.u16(4);
    w.u8(1).u8(0).u8(7).u8(0).u8(0).u8(0x20);
    for(int i = 0; i < 8; i++)
        plaincell(w, 33, 2, 3);
    for(int i = 2; i < 8; i++)
        plaincell(w, 33, 1);
    return w.data;
}

// Version-29 root cells: cell 0 has a merged face 4 collapsed to a line
// (collapsedlowzface) with an old surface record and no merge record.
inline std::string oldcollapsedmergedrecords()
{
    bytewriter w;
    w.u8(3 | 0x80);
    collapsedlowzface(w);
    for(int j = 0; j < 6; j++)
        w.u16(1);
    w.u8(1 << 4);
    const uint8_t texcoords[8] = {0, 0, 255, 0, 255, 255, 0, 255};
    w.bytes(texcoords, 8).u8(4).u8(4).u16(8).u16(16).u8(6).u8(0);
    // merged byte: face 4, no merge records
    w.u8(1 << 4);
    for(int i = 1; i < 8; i++)
        plaincell(w, 29, i < 4 ? 2 : 1);
    return w.data;
}

// The eight root cells of a new map: the lower four solid, the upper empty.
inline std::string newmapcells(int version)
{
    bytewriter w;
    for(int i = 0; i < 8; i++)
        plaincell(w, version, i < 4 ? 2 : 1);
    return w.data;
}

// The decompressed bytes of a map file of any version, section by section.
// Fields a version does not store are left out.
struct mapfixture
{
    int version = 33;
    int worldsize = 1024;
    int numents = -1; // -1: the number of ents
    int numpvs = 0, lightmaps = 0, blendmap = 0;
    int numvars = 0;
    std::string vars;
    int numvslots = 0;
    std::string vslotsection;
    std::string oldheader = std::string(168, '\0'); // versions up to 28
    std::string gameident = "fps";
    int extrasize = 0;
    std::string gamedata;
    std::vector<uint16_t> recent;
    std::string oldrecent = std::string(256, '\0'); // versions up to 13
    std::vector<mapentity> ents;
    std::string entityextra; // extrasize bytes after each entity
    std::string octree;      // empty: newmapcells(version)
    std::string tail;        // lightmaps, visibility sets, blend map

    std::string bytes() const
    {
        bytewriter w;
        w.text("OCTA").i32(version).i32(40).i32(worldsize).i32(numents >= 0 ? numents : int(ents.size()));
        w.i32(numpvs).i32(lightmaps);
        if(version >= 30)
            w.i32(blendmap).i32(numvars).i32(numvslots);
        else if(version == 29)
            w.i32(blendmap).i32(numvars);
        else
            w.text(oldheader);
        if(version >= 29)
            w.text(vars);
        if(version >= 16)
        {
            w.u8(int(gameident.size())).text(gameident).u8(0);
            w.u16(extrasize).u16(int(gamedata.size())).text(gamedata);
        }
        if(version >= 14)
        {
            w.u16(int(recent.size()));
            for(uint16_t t : recent)
                w.u16(t);
        }
        else
            w.text(oldrecent);
        for(const mapentity &e : ents)
        {
            w.bytes(&e, sizeof(e));
            w.text(entityextra);
        }
        w.text(vslotsection);
        w.text(octree.empty() ? newmapcells(version) : octree);
        w.text(tail);
        return w.data;
    }
};

inline mapentity makemapentity(int type, float x, float y, float z, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0)
{
    mapentity e;
    memset(&e, 0, sizeof(e));
    e.o[0] = x;
    e.o[1] = y;
    e.o[2] = z;
    e.attr1 = int16_t(a1);
    e.attr2 = int16_t(a2);
    e.attr3 = int16_t(a3);
    e.attr4 = int16_t(a4);
    e.attr5 = int16_t(a5);
    e.type = uint8_t(type);
    return e;
}

// A forced empty map of the given scale with no settings run: every test
// starts from the same world and an empty entity list.
inline void resetmap(int scale = 10)
{
    makeemptymap(scale, true, nullptr, false);
}
