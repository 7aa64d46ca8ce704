// Skeletal drawn data uploaded into GL buffers under the test's own Xvfb equals the client-array build.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "engine/model/skelmodel.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "tests/support/glwindow.h"

namespace
{

// Two quads over three bones: one and two weights, and a combination of four.
void fillgroup(skeletalmeshgroup &g, bool animated)
{
    // The group's skeleton has to be in place first, because the next line reads g.skel and
    // everything below fills it in.
    shareskeleton(&g, nullptr);
    skeleton *s = g.skel;
    s->bones = new bonerecord[4];
    s->numbones = 4;
    if(animated)
    {
        s->numframes = 1;
        s->framebones = static_cast<dualquaternion *>(memalloc(sizeof(dualquaternion) * 4));
    }
    const int bones[4] = {0, 1, 2, 3};
    // Each row sums to 1, and counts gives how many leading entries of the row are in use.
    const float weights[3][4] = {{1, 0, 0, 0}, {0.6f, 0.4f, 0, 0}, {0.4f, 0.3f, 0.2f, 0.1f}};
    const int counts[3] = {1, 2, 4};
    for(int q = 0; q < 2; q++)
    {
        skeletalmesh *m = new skeletalmesh;
        m->group = &g;
        m->numverts = 4;
        m->verts = meshalloc<skeletalvertex>(4);
        m->numtris = 2;
        m->tris = meshalloc<meshtriangle>(2);
        // The six indices are copied as raw bytes, which relies on a meshtriangle being three
        // packed 16-bit indices.
        const uint16_t t[6] = {0, 1, 2, 0, 2, 3};
        memcpy(m->tris, t, sizeof(t));
        for(int i = 0; i < 4; i++)
        {
            skeletalvertex &v = m->verts[i];
            v.pos[0] = float(i & 1);
            v.pos[1] = float(i >> 1);
            v.norm[2] = 1;
            v.u = v.pos[0];
            v.v = v.pos[1];
            int size = 0;
            // The first quad takes rows 0, 1, 2, 0 and the second 1, 2, 0, 1, so both meshes use
            // every combination, but at different corners.
            int k = (i + q) % 3;
            v.blend = addblendcombination(&g, bones, weights[k], counts[k], size);
        }
        dynarrayadd(g.meshes, static_cast<mesh *>(m));
    }
    sortblendcombinations(&g);
    prepareskeleton(s);
    // Assigned after prepareskeleton, so the skinning path follows the argument whatever that call
    // left in these flags.
    s->usegpuskin = animated;
    s->usematrixskin = true;
}

// Copies a buffer object's contents back into client memory and leaves nothing bound to the
// target. The vector holds at least one byte, so data() has storage behind it even for a zero
// length.
std::vector<uint8_t> readbuffer(GLenum target, GLuint buffer, int bytes)
{
    std::vector<uint8_t> out(size_t(bytes > 0 ? bytes : 1));
    glBindBufferARB_(target, buffer);
    glGetBufferSubDataARB_(target, 0, bytes, out.data());
    glBindBufferARB_(target, 0);
    return out;
}

TEST(SkeletalUploads, BufferObjectsHoldWhatTheClientArraysHold)
{
    REQUIRE_GLWINDOW();
    REQUIRE_DRIVER_FEATURE(glcaps.hasvbo && glGetBufferSubDataARB_, "GL_ARB_vertex_buffer_object");
    for(bool animated : {false, true})
        for(bool tangents : {false, true})
        {
            // Two groups filled identically, so any difference in the results comes from the
            // upload path alone.
            skeletalmeshgroup withbuffers, withoutbuffers;
            fillgroup(withbuffers, animated);
            fillgroup(withoutbuffers, animated);
            ASSERT_TRUE(buildskeletalbuffers(&withbuffers, true, tangents, withbuffers.skincache[0]));
            glcaps.hasvbo = false;
            bool built = buildskeletalbuffers(&withoutbuffers, true, tangents, withoutbuffers.skincache[0]);
            // Restored before the result is asserted: a failing ASSERT returns from the test,
            // which would leave the global flag off for later tests.
            glcaps.hasvbo = true;
            ASSERT_TRUE(built);
            ASSERT_EQ(withbuffers.vlen, withoutbuffers.vlen);
            ASSERT_EQ(withbuffers.vertsize, withoutbuffers.vertsize);
            // Animation adds 8 bytes to the 32-byte vertex and tangents add 16, so both together
            // give 56.
            EXPECT_EQ(withbuffers.vertsize, animated ? (tangents ? 56 : 40) : (tangents ? 48 : 32));
            ASSERT_NE(withbuffers.skincache[0].vbuf, 0u);
            ASSERT_NE(withbuffers.ebuf, 0u);
            int bytes = withbuffers.vlen * withbuffers.vertsize;
            std::vector<uint8_t> verts = readbuffer(GL_ARRAY_BUFFER_ARB, withbuffers.skincache[0].vbuf, bytes);
            EXPECT_EQ(memcmp(verts.data(), withoutbuffers.skincache[0].vertexdata, bytes), 0) << animated << tangents;
            // Two quads of two triangles make 12 indices of two bytes each.
            std::vector<uint8_t> elems = readbuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, withbuffers.ebuf, 12 * 2);
            EXPECT_EQ(memcmp(elems.data(), withoutbuffers.edata, 12 * 2), 0);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            if(animated)
            {
                // GPU-skinned weights of every vertex sum to 255
                for(int i = 0; i < withbuffers.vlen; i++)
                {
                    const uint8_t *w = verts.data() + size_t(i) * withbuffers.vertsize + 32;
                    // The weights start at byte 32 with or without tangents. Weights 0.4, 0.3, 0.2
                    // and 0.1 scale to about 102, 76.5, 51 and 25.5; rounding the halves up
                    // separately would total 256, so this holds only if the rounding is balanced
                    // across the four.
                    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 255) << i;
                }
            }
            withbuffers.cleanup();
            EXPECT_EQ(withbuffers.ebuf, 0u);
            EXPECT_EQ(withbuffers.skincache[0].vbuf, 0u);
        }
}

TEST(SkeletalUploads, AGroupPastSixteenBitElementsIsRefused)
{
    skeletalmeshgroup g;
    shareskeleton(&g, nullptr);
    skeletalmesh *m = new skeletalmesh;
    m->group = &g;
    // A 16-bit index reaches vertices 0 to 65535, so 70000 cannot be addressed and the build has
    // to return false.
    m->numverts = 70000;
    m->verts = meshalloc<skeletalvertex>(m->numverts);
    dynarrayadd(g.meshes, static_cast<mesh *>(m));
    EXPECT_FALSE(buildskeletalbuffers(&g, false, false, g.skincache[0]));
}

} // namespace
