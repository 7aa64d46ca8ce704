// Cell records of map files: their bytes for shapes, materials and compact surfaces, reading them back, and the old records of versions 7..32.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/lighting/lighting.h"
#include "engine/world/mapfile_local.h"
#include "engine/world/world.h"
#include "engine/world/worldlife.h"
#include "tests/support/mapbytes.h"
#include "tests/support/streamtesting.h"

class MapCells : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetmap(10);
        for(int i = 0; i < 8; i++)
            emptycube(&octreeroot[i]);
    }
    void TearDown() override
    {
        mapversion = MAPVERSION;
        resetmap(10);
    }
    // The root block's records.
    static std::string writeroot(bool nolightmaps)
    {
        memorystream s;
        mapoutput out;
        openmapoutput(out, &s);
        const int origin[3] = {0, 0, 0};
        writecells(out, octreeroot, origin, mapsize / 2, nolightmaps);
        EXPECT_TRUE(closemapoutput(out));
        return s.data;
    }
    // Reads records of the given version into a new root block.
    static bool readroot(const std::string &bytes, int version, const char *&error)
    {
        memorystream s;
        s.data = bytes;
        mapinput in;
        openmapinput(in, &s);
        mapversion = version;
        error = nullptr;
        const int origin[3] = {0, 0, 0};
        cube *root = readcellchildren(in, origin, mapsize / 2, error);
        closemapinput(in);
        freecubes(octreeroot);
        octreeroot = root;
        return !error;
    }
    // A flat, merged face of root cell 0 (solid, at the origin, size 512)
    // with a rectangle of stored positions starting at vertex `start`.
    static void mergedrectangle(int orient, int start, bool texels)
    {
        cube *c = &octreeroot[0];
        solidcube(c);
        c->merged = uint8_t(1 << orient);
        facesurface surfaces[6];
        memset(surfaces, 0, sizeof(surfaces));
        surfaces[orient] = {{7, 0}, 0, 0x24};
        facevertex v[4];
        memset((void *)v, 0, sizeof(v));
        int d = orient >> 1, cc = crossc(d), rr = crossr(d);
        const int rect[4][2] = {{80, 160}, {80, 640}, {960, 640}, {960, 160}};
        for(int k = 0; k < 4; k++)
        {
            const int *p = rect[(k + 4 - start) & 3];
            uint16_t *coords[3] = {&v[k].x, &v[k].y, &v[k].z};
            *coords[d] = uint16_t((orient & 1) ? 512 * 8 : 0);
            *coords[cc] = uint16_t(p[0]);
            *coords[rr] = uint16_t(p[1]);
            if(texels)
            {
                v[k].u = uint16_t(p[0] + 1);
                v[k].v = uint16_t(p[1] + 2);
            }
        }
        putsurfaces(c, surfaces, v, 4);
    }
};

TEST_F(MapCells, PlainCellsWithoutLightmapsAreKindAndSlotsOnly)
{
    solidcube(&octreeroot[0]);
    for(int o = 0; o < 6; o++)
        octreeroot[0].texture[o] = uint16_t(0x100 + o);
    // surfaces and merges are not stored without lightmaps
    octreeroot[0].merged = 1;
    defaultsurfaces(&octreeroot[0]);
    std::string bytes = writeroot(true);
    ASSERT_EQ(bytes.size(), 8u * 13u);
    for(int i = 0; i < 8; i++)
        EXPECT_EQ(uint8_t(bytes[size_t(13 * i)]), i == 0 ? 2 : 1) << i;
    EXPECT_EQ(uint8_t(bytes[1]), 0x00);
    EXPECT_EQ(uint8_t(bytes[2]), 0x01);
    EXPECT_EQ(uint8_t(bytes[11]), 0x05);
}

TEST_F(MapCells, ShapesChildrenAndMaterialsReadBack)
{
    cube *c = &octreeroot[1];
    solidcube(c);
    c->edges[9] = 0x84;
    c->material = MAT_WATER;
    splitcube(&octreeroot[6], false, false);
    solidcube(&octreeroot[6].children[3]);
    octreeroot[6].children[3].material = MAT_GLASS | MAT_CLIP;
    std::string bytes = writeroot(true);
    // kind 3 with material: the edges, the slots, then the material as a uint16
    EXPECT_EQ(uint8_t(bytes[13]), 0x43);
    EXPECT_EQ(uint8_t(bytes[14 + 9]), 0x84);
    EXPECT_EQ(uint8_t(bytes[14 + 12 + 12]), MAT_WATER);
    EXPECT_EQ(uint8_t(bytes[14 + 12 + 13]), 0);

    const char *error = nullptr;
    ASSERT_TRUE(readroot(bytes, 33, error));
    EXPECT_EQ(octreeroot[1].edges[9], 0x84);
    EXPECT_EQ(octreeroot[1].material, MAT_WATER);
    ASSERT_NE(octreeroot[6].children, nullptr);
    EXPECT_TRUE(issolidcube(&octreeroot[6].children[3]));
    EXPECT_EQ(octreeroot[6].children[3].material, MAT_GLASS | MAT_CLIP);
    EXPECT_EQ(writeroot(true), bytes);
}

TEST_F(MapCells, VersionThirtyTwoStoresTheMaterialInOneOldByte)
{
    bytewriter w;
    w.u8(0x41);
    for(int j = 0; j < 6; j++)
        w.u16(1);
    w.u8(1);
    for(int i = 1; i < 8; i++)
        plaincell(w, 32, 1);
    const char *error = nullptr;
    ASSERT_TRUE(readroot(w.data, 32, error));
    EXPECT_EQ(octreeroot[0].material, MAT_WATER);
}

TEST_F(MapCells, MergedRectanglesStoreTwoCorners)
{
    mergedrectangle(4, 1, false);
    std::string bytes = writeroot(false);
    // kind byte, slots, merged mask, surface mask, vertex total, surface
    size_t at = 0;
    EXPECT_EQ(uint8_t(bytes[at]), 2 | 0x20 | 0x80);
    at += 13;
    EXPECT_EQ(uint8_t(bytes[at++]), 1 << 4);
    EXPECT_EQ(uint8_t(bytes[at++]), 1 << 4);
    EXPECT_EQ(uint8_t(bytes[at++]), 4);
    EXPECT_EQ(uint8_t(bytes[at++]), 7);
    EXPECT_EQ(uint8_t(bytes[at++]), 0);
    EXPECT_EQ(uint8_t(bytes[at++]), 0x04 | 0x01 | 0x08);
    EXPECT_EQ(uint8_t(bytes[at++]), 0x24);
    // face 4 lies across z with c on y and r on x; the rectangle is stored
    // from vertex 1, the point (c 80, r 160), and its opposite corner
    bytewriter corners;
    corners.u16(80).u16(160).u16(960).u16(640);
    EXPECT_EQ(bytes.substr(at, 8), corners.data);
    EXPECT_EQ(uint8_t(bytes[at + 8]), 1); // the next root cell

    const char *error = nullptr;
    ASSERT_TRUE(readroot(bytes, 33, error));
    const cubeextra *ext = octreeroot[0].ext;
    ASSERT_NE(ext, nullptr);
    const facevertex *v = cubeextravertices(ext) + ext->surfaces[4].verts;
    const int expect[4][2] = {{80, 160}, {80, 640}, {960, 640}, {960, 160}};
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(v[k].y, expect[k][0]) << k;
        EXPECT_EQ(v[k].x, expect[k][1]) << k;
        EXPECT_EQ(v[k].z, 0) << k;
    }
    EXPECT_EQ(writeroot(false), bytes);
}

TEST_F(MapCells, TexelRectanglesStoreTwoCornersPerLayer)
{
    for(int bottom = 0; bottom < 2; bottom++)
    {
        SetUp();
        mergedrectangle(5, 0, true);
        cube *c = &octreeroot[0];
        if(bottom)
        {
            // the bottom layer gets texels of its own, shifted
            facesurface surfaces[6];
            memcpy(surfaces, c->ext->surfaces, sizeof(surfaces));
            surfaces[5].numverts = 0xE4;
            surfaces[5].lmid[1] = 9;
            facevertex v[8];
            memcpy(v, cubeextravertices(c->ext), 4 * sizeof(facevertex));
            for(int k = 0; k < 4; k++)
            {
                v[4 + k] = v[k];
                v[4 + k].u = uint16_t(v[k].u + 1000);
            }
            putsurfaces(c, surfaces, v, 8);
        }
        std::string bytes = writeroot(false);
        size_t at = 13 + 3;
        EXPECT_EQ(uint8_t(bytes[at + 2]), 0x04 | 0x01 | 0x08 | 0x40 | 0x02) << bottom;
        // four corner coordinates, then the texel rectangle of each layer
        at += 4 + 8;
        bytewriter texels;
        texels.u16(81).u16(162).u16(961).u16(642);
        if(bottom)
            texels.u16(1081).u16(162).u16(1961).u16(642);
        EXPECT_EQ(bytes.substr(at, texels.data.size()), texels.data) << bottom;
        EXPECT_EQ(uint8_t(bytes[at + texels.data.size()]), 1) << bottom;

        std::vector<facevertex> before(cubeextravertices(c->ext), cubeextravertices(c->ext) + (bottom ? 8 : 4));
        const char *error = nullptr;
        ASSERT_TRUE(readroot(bytes, 33, error));
        const facevertex *v = cubeextravertices(octreeroot[0].ext);
        for(size_t k = 0; k < before.size(); k++)
        {
            EXPECT_EQ(v[k].u, before[k].u) << k;
            EXPECT_EQ(v[k].v, before[k].v) << k;
            EXPECT_EQ(v[k].x, before[k].x) << k;
        }
    }
}

TEST_F(MapCells, PlainFacesStoreOnlyTheirTexelsAndNormals)
{
    // a plain face of a solid cell beside empty ones: positions come from
    // its corners on reading
    cube *c = &octreeroot[0];
    solidcube(c);
    facesurface surfaces[6];
    memset(surfaces, 0, sizeof(surfaces));
    surfaces[1] = {{6, 0}, 0, 0x24};
    facevertex v[4];
    memset((void *)v, 0, sizeof(v));
    const uint16_t norms[4] = {11, 0, 11, 13};
    for(int k = 0; k < 4; k++)
    {
        v[k].u = uint16_t(10 * k + 1);
        v[k].v = uint16_t(7 * k);
        v[k].norm = norms[k];
    }
    putsurfaces(c, surfaces, v, 4);
    std::string bytes = writeroot(false);
    size_t at = 13 + 2;
    EXPECT_EQ(uint8_t(bytes[at + 2]), 0x40 | 0x80);
    at += 4;
    bytewriter pervertex;
    for(int k = 0; k < 4; k++)
        pervertex.u16(v[k].u).u16(v[k].v).u16(v[k].norm);
    EXPECT_EQ(bytes.substr(at, pervertex.data.size()), pervertex.data);

    const char *error = nullptr;
    ASSERT_TRUE(readroot(bytes, 33, error));
    const facevertex *r = cubeextravertices(octreeroot[0].ext);
    // the x-high face of a 512 cell at the origin, from its first corner
    int corners[4][3];
    facecorners(&octreeroot[0], 1, corners);
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(r[k].u, v[k].u);
        EXPECT_EQ(r[k].norm, v[k].norm);
        EXPECT_EQ(r[k].x, corners[k][0] * 512);
        EXPECT_EQ(r[k].y, corners[k][1] * 512);
        EXPECT_EQ(r[k].z, corners[k][2] * 512);
    }
}

TEST_F(MapCells, VersionElevenSwapsTheXAndZAxes)
{
    bytewriter w;
    w.u8(3);
    const uint8_t edges[12] = {0x80, 0x80, 0x80, 0x70, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81};
    w.bytes(edges, 12);
    for(int j = 0; j < 6; j++)
        w.u8(10 + j);
    w.u8(0);
    for(int i = 1; i < 8; i++)
        plaincell(w, 11, 1);
    const char *error = nullptr;
    ASSERT_TRUE(readroot(w.data, 11, error));
    const cube &c = octreeroot[0];
    // the stored x word becomes z and the z word x
    EXPECT_EQ(c.edges[11], 0x70);
    EXPECT_EQ(c.edges[3], 0x81);
    EXPECT_EQ(c.faces[1], FACE_SOLID);
    const uint16_t slots[6] = {14, 15, 12, 13, 10, 11};
    for(int j = 0; j < 6; j++)
        EXPECT_EQ(c.texture[j], slots[j]) << j;
}

TEST_F(MapCells, OldMergeRecordsMoveToTheCurrentGrid)
{
    // version 25: a solid cell of 512 with a merge record on face 4 (z low)
    bytewriter w;
    w.u8(2 | 0x80);
    for(int j = 0; j < 6; j++)
        w.u16(1);
    w.u8(0);             // old mask: no surfaces
    w.u8(0x80 | 0x10);   // merged face 4, a merge mask follows
    w.u8(0x10);
    w.u16(0x2004).u16(0x2010).u16(0x4008).u16(0x4020);
    for(int i = 1; i < 8; i++)
        plaincell(w, 25, 1);
    const char *error = nullptr;
    ASSERT_TRUE(readroot(w.data, 25, error));
    const cube &c = octreeroot[0];
    EXPECT_EQ(c.merged, 0x10);
    ASSERT_NE(c.ext, nullptr);
    const facesurface &s = c.ext->surfaces[4];
    EXPECT_EQ(s.numverts & 0x0F, 4);
    const facevertex *v = cubeextravertices(c.ext) + s.verts;
    // face 4: c is y (ua..ub), r is x (va..vb); moved and scaled by 4
    int ys[4], xs[4];
    for(int k = 0; k < 4; k++)
    {
        ys[k] = v[k].y;
        xs[k] = v[k].x;
        EXPECT_EQ(v[k].z, 0);
    }
    EXPECT_EQ(*std::min_element(ys, ys + 4), 16);
    EXPECT_EQ(*std::max_element(ys, ys + 4), 64);
    EXPECT_EQ(*std::min_element(xs, xs + 4), 32);
    EXPECT_EQ(*std::max_element(xs, xs + 4), 128);
}

TEST_F(MapCells, OldSurfacesBecomeCurrentOnes)
{
    // version 17: face 1 with a lightmap, face 5 blended with a second layer
    bytewriter w;
    w.u8(2);
    for(int j = 0; j < 6; j++)
        w.u16(1);
    w.u8((1 << 1) | (1 << 5));
    auto oldsurface = [&w](int lmid, int layer, int x, int y, int wdt, int hgt, int tex) {
        for(int k = 0; k < 8; k++)
            w.u8((k & 1) ? 255 - tex : tex);
        w.u8(wdt).u8(hgt).u16(x).u16(y).u8(lmid).u8(layer);
    };
    // lightmap ids are renumbered: 5 -> 6 -> 7 -> 9, 4 -> 8, 9 -> 13
    oldsurface(5, 0, 10, 20, 8, 4, 0);
    oldsurface(4, 4, 30, 40, 16, 16, 255); // blended
    oldsurface(9, 0, 50, 60, 16, 16, 0);   // its second layer, elsewhere
    for(int i = 1; i < 8; i++)
        plaincell(w, 17, 1);
    const char *error = nullptr;
    ASSERT_TRUE(readroot(w.data, 17, error));
    const cubeextra *ext = octreeroot[0].ext;
    ASSERT_NE(ext, nullptr);
    const facesurface &plain = ext->surfaces[1], &blend = ext->surfaces[5];
    EXPECT_EQ(plain.lmid[0], 9);
    EXPECT_EQ(plain.numverts, 0x24);
    EXPECT_EQ(blend.lmid[0], 8);
    EXPECT_EQ(blend.lmid[1], 13);
    EXPECT_EQ(blend.numverts, 0x20 | 0x40 | 0x80 | 4);
    const facevertex *v = cubeextravertices(ext);
    // texel 0 of face 1: (x + 0 / 255 * (w - 1)) * 128 + 0.5, v from 255
    EXPECT_EQ(v[plain.verts].u, 10 * 128);
    EXPECT_EQ(v[plain.verts].v, (20 + 3) * 128);
    // the bottom layer repeats the positions with the second record's texels
    const facevertex *b = v + blend.verts;
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(b[4 + k].x, b[k].x);
        EXPECT_EQ(b[4 + k].z, b[k].z);
    }
    EXPECT_EQ(b[0].u, (30 + 15) * 128);
    EXPECT_EQ(b[4].u, 50 * 128);
    EXPECT_EQ(b[4].v, (60 + 15) * 128);
}

TEST_F(MapCells, OldMaterialBytesBecomeCurrentMaterials)
{
    struct materialcase
    {
        int version, stored;
        uint16_t current;
    };
    const materialcase cases[] = {
        {7, 1, MAT_WATER},          {20, 2, MAT_CLIP},    {26, 3, MAT_GLASS | MAT_CLIP}, {26, 4, MAT_NOCLIP},
        {26, 5, MAT_LAVA | MAT_DEATH}, {26, 6, MAT_GAMECLIP}, {26, 7, MAT_DEATH},          {26, 8, MAT_AIR},
        // from version 27 the byte packs volume, clip class and death
        {27, 1 | (1 << 3) | (1 << 5), MAT_WATER | MAT_NOCLIP | MAT_DEATH}, {31, 3 | (2 << 3), MAT_GLASS | MAT_CLIP},
    };
    for(const materialcase &c : cases)
    {
        bytewriter w;
        w.u8(1);
        for(int j = 0; j < 6; j++)
            c.version <= 13 ? w.u8(1) : w.u16(1);
        w.u8(0x80).u8(c.stored);
        for(int i = 1; i < 8; i++)
            plaincell(w, c.version, 1);
        const char *error = nullptr;
        ASSERT_TRUE(readroot(w.data, c.version, error)) << c.version;
        EXPECT_EQ(octreeroot[0].material, c.current) << "version " << c.version << " byte " << c.stored;
    }
}
