// Shared vertex buffers on Mesa's buffer objects and in client memory: flushing, identifiers, uses, the debug line and reading arrays back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/render.h"
#include "engine/render/vertexbuffer.h"
#include "engine/texture/slots.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/vertexarrays.h"
#include "tests/support/worldgen.h"

// Runs the shared vertex buffer code twice, once on GL buffer objects and once on client memory,
// by overriding glcaps.hasvbo after the window is up. The fixture's tests build small arrays of
// quads, whose data stays pending until a later array pushes it out or flushsharedbuffer(-1)
// uploads it; only then do the arrays carry buffer identifiers. Arrays placed together share a
// buffer, and freeing them counts its uses down. The tests after the fixture set hasvbo
// themselves, to call createsharedbuffer directly and to compare the bytes that fetchvageometry
// returns on both paths. The flag, vbosize and the geometry collection are globals, so each test
// has to set up and put back what it changes.
class VertexBuffers : public ::testing::TestWithParam<bool>
{
protected:
    bool gl = false;
    void SetUp() override
    {
        gl = GetParam();
        if(gl)
        {
            REQUIRE_GLWINDOW();
            ASSERT_TRUE(glcaps.hasvbo) << "Mesa offers buffer objects";
        }
        // Set after the check above, which needs the value the driver gave; in the client case it
        // also overrides a true value that an earlier test's window may have left.
        glcaps.hasvbo = gl;
        renderpath = 2;
        vbosize = 16384;
        printvbo = 0;
        resetgeometrycollection();
        resetsharedbuffers();
    }
    void TearDown() override
    {
        // The arrays go before the buffers they use are reset, and hasvbo is cleared last, so that
        // everything is freed in the mode it was made in. The loop ends because freevertexarray
        // takes the array off worldvertexarrays.
        while(worldvertexarrays.count)
            freevertexarray(worldvertexarrays.last(), false);
        resetsharedbuffers();
        freegeometrycollection();
        glcaps.hasvbo = false;
    }

    // An array of n upward quads of texture 1 made from the regioncollection.
    static vertexarray *quadarray(int n, float z = 8)
    {
        resetgeometrycollection();
        startshadowcasterbox(0, 0, 0, 1024);
        for(int i = 0; i < n; i++)
        {
            float x = float(i * 16);
            const float corners[4][3] = {{x, 0, z}, {x + 8, 0, z}, {x + 8, 8, z + 1}, {x, 8, z}};
            emitfacelayer(getvslot(1, false), 5, corners, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x20);
        }
        // and one sky quad
        const float sky[4][3] = {{0, 0, 900}, {0, 8, 900}, {8, 8, 900}, {8, 0, 900}};
        emitfacelayer(getvslot(0, false), 4, sky, 0, 0, 0, nullptr, 4, -1, 0, 0, false, 0x20);
        vertexarray *va = newvertexarray(0, 0, 0, 1024);
        resetgeometrycollection();
        return va;
    }
};

TEST_P(VertexBuffers, SizeZeroGivesEveryArrayItsOwnBuffers)
{
    vbosize = 0;
    vertexarray *a = quadarray(1), *b = quadarray(2), *c = quadarray(3);
    // a's data goes up when b is placed: its identifiers are set at once
    EXPECT_NE(a->vertexbuffer, 0u);
    // Nothing was placed after c, so its data is still pending until the flush below.
    EXPECT_EQ(c->vertexbuffer, 0u);
    flushsharedbuffer(-1);
    for(vertexarray *va : {a, b, c})
    {
        EXPECT_NE(va->vertexbuffer, 0u);
        EXPECT_NE(va->indexbuffer, 0u);
        EXPECT_NE(va->skybuffer, 0u);
        EXPECT_EQ(va->vertexoffset, 0);
        EXPECT_EQ(sharedbufferuses(va->vertexbuffer), 1);
        EXPECT_EQ(sharedbufferuses(va->skybuffer), 1);
    }
    EXPECT_NE(a->vertexbuffer, b->vertexbuffer);
    EXPECT_NE(b->vertexbuffer, c->vertexbuffer);
    // with room for all, they share one of each kind
    vbosize = 16384;
    vertexarray *d = quadarray(1), *e = quadarray(2);
    flushsharedbuffer(-1);
    EXPECT_EQ(d->vertexbuffer, e->vertexbuffer);
    EXPECT_EQ(d->indexbuffer, e->indexbuffer);
    // The second array's vertices follow the first's in the shared buffer, so its offset and its
    // index range both start at d's vertex count.
    EXPECT_EQ(e->vertexoffset, d->vertexcount);
    EXPECT_EQ(e->minvertex, d->vertexcount);
    EXPECT_EQ(e->maxvertex, d->vertexcount + e->vertexcount - 1);
    EXPECT_EQ(sharedbufferuses(d->vertexbuffer), 2);
    // nothing pending is left
    for(int k = 0; k < VBO_KINDS; k++)
        EXPECT_EQ(pendingsharedelements(k), 0);
}

TEST_P(VertexBuffers, UsesCountDownToTheLastArray)
{
    vertexarray *a = quadarray(1), *b = quadarray(1), *c = quadarray(1);
    flushsharedbuffer(-1);
    // The identifiers are copied because they are still needed after the arrays that hold them are
    // freed.
    uint32_t vb = a->vertexbuffer, ib = a->indexbuffer;
    ASSERT_EQ(b->vertexbuffer, vb);
    ASSERT_EQ(c->vertexbuffer, vb);
    EXPECT_EQ(sharedbufferuses(vb), 3);
    freevertexarray(a, false);
    freevertexarray(b, false);
    EXPECT_EQ(sharedbufferuses(vb), 1);
    EXPECT_EQ(sharedbufferuses(ib), 1);
    freevertexarray(c, false);
    // A count of -1 means that the identifier is no longer known, which differs from a known
    // buffer without uses.
    EXPECT_EQ(sharedbufferuses(vb), -1);
    EXPECT_EQ(sharedbufferuses(ib), -1);
    if(gl)
    {
        PFNGLISBUFFERARBPROC isbuffer = (PFNGLISBUFFERARBPROC)SDL_GL_GetProcAddress("glIsBufferARB");
        ASSERT_NE(isbuffer, nullptr);
        // The GL name itself must be gone too, not just the entry that counts its uses.
        EXPECT_FALSE(isbuffer(vb));
    }
    // unknown identifiers and spent ones are ignored
    releasesharedbuffer(vb);
    releasesharedbuffer(123456);
    EXPECT_EQ(sharedbufferuses(vb), -1);
}

TEST_P(VertexBuffers, PrintvboDescribesEveryUpload)
{
    consoleprint("printvbo test starts");
    printvbo = 1;
    vbosize = 0;
    vertexarray *a = quadarray(1), *b = quadarray(2);
    flushsharedbuffer(-1);
    std::vector<std::string> lines;
    // The console lists the newest line first, so the loop walks back to the marker printed above,
    // and inserting at the front restores the order of upload.
    for(int i = 0; i < consolelines.count && strcmp(consolelines[i].text, "printvbo test starts"); i++)
        if(!strncmp(consolelines[i].text, "vbo ", 4))
            lines.insert(lines.begin(), consolelines[i].text);
    // Two arrays with three kinds each. All of a's lines come first, since placing b uploads them;
    // b's follow at the flush, which puts its sky line at index 5.
    ASSERT_EQ(lines.size(), 6u);
    char want[64];
    snprintf(want, sizeof(want), "vbo %u: type 0, size %d, 1 uses", a->vertexbuffer, a->vertexcount * 32);
    EXPECT_EQ(lines[0], want);
    // A triangle takes three 16-bit indices, 6 bytes; the sky quad's two triangles therefore make
    // the 12 bytes expected below.
    snprintf(want, sizeof(want), "vbo %u: type 1, size %d, 1 uses", a->indexbuffer, a->trianglecount * 6);
    EXPECT_EQ(lines[1], want);
    snprintf(want, sizeof(want), "vbo %u: type 2, size 12, 1 uses", b->skybuffer);
    EXPECT_EQ(lines[5], want);
    printvbo = 0;
}

INSTANTIATE_TEST_SUITE_P(BufferObjectsAndClientMemory, VertexBuffers, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) { return std::string(info.param ? "gl" : "client"); });

TEST(ClientBuffers, IdentifiersCountFromOneAndOffsetsBecomeAddresses)
{
    glcaps.hasvbo = false;
    resetsharedbuffers();
    vertexarray *a = nestedvertexarray(nullptr), *b = nestedvertexarray(nullptr);
    const uint8_t one[4] = {1, 2, 3, 4}, two[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    vertexarray *users[1] = {a};
    EXPECT_EQ(createsharedbuffer(VBO_VERTICES, one, 4, users, 1), 1u);
    users[0] = b;
    // Before the call indexdata is a byte offset into the data, afterwards an address: offset 4 in
    // two leads to its fifth byte, 9.
    b->indexdata = 4;
    EXPECT_EQ(createsharedbuffer(VBO_INDICES, two, 8, users, 1), 2u);
    EXPECT_EQ(a->vertexbuffer, 1u);
    EXPECT_EQ(a->vertexdata[2], 3);
    EXPECT_EQ(b->indexbuffer, 2u);
    EXPECT_EQ(((const uint8_t *)b->indexdata)[0], 9);
    // the data fields are as wide as an address
    static_assert(sizeof(a->indexdata) == sizeof(void *), "client addresses fit");
    static_assert(sizeof(a->skyindexdata) == sizeof(void *), "client addresses fit");
    freevertexarray(a, false);
    freevertexarray(b, false);
    EXPECT_EQ(sharedbufferuses(1), -1);
    EXPECT_EQ(sharedbufferuses(2), -1);
    resetsharedbuffers();
}

TEST(ClientBuffers, ReadBackGivesTheSameBytesOnBothPaths)
{
    REQUIRE_GLWINDOW();
    ASSERT_TRUE(glcaps.hasvbo);
    std::vector<uint8_t> fetched[2];
    for(int path = 0; path < 2; path++)
    {
        // Path 0 uses buffer objects, path 1 client memory.
        glcaps.hasvbo = path == 0;
        resetgeometrycollection();
        startshadowcasterbox(0, 0, 0, 1024);
        // two arrays in one buffer: the second's range starts inside it
        vertexarray *arrays[2];
        for(int n = 0; n < 2; n++)
        {
            for(int i = 0; i < 3 + n; i++)
            {
                float x = float(i * 16 + n * 100);
                const float corners[4][3] = {{x, 0, 8}, {x + 8, 0, 9}, {x + 8, 8, 8}, {x, 8, 7}};
                emitfacelayer(getvslot(1, false), 5, corners, 0, 1, 0, nullptr, 4, -1, 0, 0, false, 0x20);
            }
            arrays[n] = newvertexarray(0, 0, 0, 1024);
            resetgeometrycollection();
        }
        flushsharedbuffer(-1);
        ASSERT_EQ(arrays[0]->vertexbuffer, arrays[1]->vertexbuffer);
        uint16_t *ind = nullptr;
        uint8_t *verts = nullptr;
        ASSERT_TRUE(fetchvageometry(arrays[1], ind, verts));
        // Indices first, then vertices, joined so that one comparison covers both.
        fetched[path].assign((uint8_t *)ind, (uint8_t *)ind + arrays[1]->trianglecount * 6);
        fetched[path].insert(fetched[path].end(), verts, verts + arrays[1]->vertexcount * 32);
        // indices are absolute within the buffer
        EXPECT_GE(ind[0], arrays[1]->vertexoffset);
        // The fetched copies belong to the caller.
        memfree(ind);
        memfree(verts);
        freevertexarray(arrays[0], false);
        freevertexarray(arrays[1], false);
        resetsharedbuffers();
    }
    // The second array has 4 quads: 8 triangles of 6 bytes and 16 vertices of 32 bytes, 560 bytes
    // in all.
    EXPECT_EQ(fetched[0].size(), size_t(8 * 6 + 16 * 32));
    EXPECT_EQ(fetched[0], fetched[1]);
    glcaps.hasvbo = false;
    freegeometrycollection();
}

TEST(ClientBuffers, RebuiltWorldReadsBackAlikeOnBothPaths)
{
    REQUIRE_GLWINDOW();
    ASSERT_TRUE(glcaps.hasvbo);
    generateterrain(9, 8, 5);
    std::vector<uint8_t> fetched[2];
    int arrays[2] = {};
    for(int path = 0; path < 2; path++)
    {
        glcaps.hasvbo = path == 0;
        // Rebuilt on each pass, because the buffers have to be made under the current hasvbo.
        rebuildgeometry(false);
        arrays[path] = worldvertexarrays.count;
        for(const vertexarray *va : worldvertexarrays)
        {
            uint16_t *ind = nullptr;
            uint8_t *verts = nullptr;
            if(!fetchvageometry(va, ind, verts))
                continue;
            // indices relative to the array, as the buffers may be cut apart
            // differently on either path only by identifiers
            for(int i = 0; i < va->trianglecount * 3; i++)
                ind[i] = uint16_t(ind[i] - va->vertexoffset);
            fetched[path].insert(fetched[path].end(), (uint8_t *)ind, (uint8_t *)ind + va->trianglecount * 6);
            fetched[path].insert(fetched[path].end(), verts, verts + va->vertexcount * 32);
            memfree(ind);
            memfree(verts);
        }
        // Freed before the next pass switches hasvbo, while the buffers still match the mode.
        freeallvertexarrays(octreeroot);
    }
    EXPECT_EQ(arrays[0], arrays[1]);
    // Two empty results would also compare equal, so a minimum size shows that real geometry was
    // read.
    EXPECT_GT(fetched[0].size(), 100000u);
    EXPECT_TRUE(fetched[0] == fetched[1]);
    glcaps.hasvbo = false;
    freegeometrycollection();
}
