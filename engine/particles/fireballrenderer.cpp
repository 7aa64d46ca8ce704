// The fireball renderer: explosion textures and meshes, the shader choice and one growing, spinning explosion.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>

#include "base/dynarray.h"
#include "base/memory.h"
#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/particles/particlerenderer.h"
#include "engine/particles/particles.h"
#include "engine/physics/physics.h"
#include "engine/render/batches.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/glupload.h"
#include "engine/world/entities.h"

// ---- shared GL resources, made on first use and dropped by releasegl --------------------------

enum
{
    // Rings lie 30 degrees apart from pole to pole. There are 13 columns for 12 segments because
    // the seam is stored twice, with texture coordinates 0 and 1.
    SPHERERINGS = 7,
    SPHERESEGS = 13,
    SPHEREVERTS = SPHERERINGS * SPHERESEGS,
    // Six bands of twelve quads, each with two triangles: 432.
    SPHEREINDICES = 6 * 12 * 6,
    // Six starting vertices plus 15 for each of five faces split twice. The faces end as 16
    // triangles each, which gives 5 * 16 * 3 = 240 indices.
    DOMEVERTS = 81,
    DOMEINDICES = 240
};

// Zero means not made yet. Both are alpha textures, one used from outside the explosion and one
// from within it.
static GLuint explosionglow = 0, explosionshell = 0;
static float *spheredata = nullptr;       // 5 floats per vertex
static uint16_t *sphereindices = nullptr;
static GLuint spherevbo = 0, sphereibo = 0;
static bool spherebuilt = false;
static dynarray<float> domeverts;         // 3 floats per vertex
static dynarray<uint16_t> domeindices;
static GLuint domevbo = 0, domeibo = 0;
static bool domebuilt = false;
static float *animdome = nullptr; // 7 floats per vertex, without shaders
static GLuint animdomevbo = 0;
static int lastanimdome = -1;
// The texture last bound to unit 1 by renderparticle, kept to skip repeated binds.
static GLuint lastunit1 = 0;
// Chosen in beginrender; renderparticle and finishrender rely on it to match the arrays enabled
// there.
static bool usingsphere = false;

static shaderrecord *explosionshaders[12];
// Tells a shader not yet looked up from one that was not found, so a failed lookup is not repeated
// for each batch.
static bool explosionshaderlooked[12];
// The order is fixed by the index sum in beginrender: odd entries are the 3d variants, 2 is added
// for glare, 4 or 8 for soft without or with rect, and 2 more for the 8 variants.
static const char *const explosionshadernames[12] = {
    "explosion2d",          "explosion3d",          "explosion2dglare",    "explosion3dglare",
    "explosion2dsoft",      "explosion3dsoft",      "explosion2dsoft8",    "explosion3dsoft8",
    "explosion2dsoftrect",  "explosion3dsoftrect",  "explosion2dsoft8rect", "explosion3dsoft8rect",
};

static shaderrecord *explosionshader(int i)
{
    if(!explosionshaderlooked[i])
    {
        explosionshaders[i] = findshader(explosionshadernames[i]);
        explosionshaderlooked[i] = true;
    }
    return explosionshaders[i];
}

// The capability flag alone is not enough, as the entry points are called through pointers that
// may be null.
static bool usebuffers()
{
    return glcaps.hasvbo && glGenBuffersARB_ && glBindBufferARB_ && glBufferDataARB_;
}

static GLuint makealphatexture(bool shell)
{
    uint8_t texels[64 * 64];
    for(int i = 0; i < 64; i++)
        for(int j = 0; j < 64; j++)
        {
            const float x = 2.0f * float(j) / 63.0f - 1, y = 2.0f * float(i) / 63.0f - 1;
            // One minus the squared distance from the centre, with the texture spanning -1 to 1;
            // it turns negative outside the inscribed circle.
            const float b = 1 - x * x - y * y;
            uint8_t v = 0;
            // The shell follows the height of a hemisphere and stays at 63 near the rim and
            // outside, where 255 * 0.25 meets it without a visible step. The glow falls off with
            // the fourth power: halfway out b is 0.75, which gives 80 against the shell's 220.
            if(shell)
                v = b >= 0 && sqrtf(b) > 0.25f ? uint8_t(255 * sqrtf(b)) : 63;
            else
                v = b > 0 ? uint8_t(255 * b * b * b * b) : 0;
            texels[i * 64 + j] = v;
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    gltexture(id, 64, 64, texels, 3, 2, GL_ALPHA, GL_TEXTURE_2D);
    return id;
}

// Fills a unit sphere from the +z pole down. The caller provides room for 5 * SPHEREVERTS floats
// and SPHEREINDICES indices.
void buildexplosionsphere(float *verts, uint16_t *indices)
{
    for(int i = 0; i < SPHERERINGS; i++)
        for(int j = 0; j < SPHERESEGS; j++)
        {
            const float ri = float(i) * 30.0f * float(M_PI) / 180.0f, rj = float(j) * 30.0f * float(M_PI) / 180.0f;
            float *v = &verts[5 * (13 * i + j)];
            v[0] = -sinf(rj) * sinf(ri);
            v[1] = cosf(rj) * sinf(ri);
            v[2] = cosf(ri);
            v[3] = float(j) / 12.0f;
            v[4] = 1 - float(i) / 6.0f;
        }
    int n = 0;
    for(int i = 0; i < 6; i++)
        for(int q = 0; q < 12; q++)
        {
            // Odd bands run backwards, so one band ends next to where the following one begins and
            // recently used vertices can be reused.
            const int j = i & 1 ? 11 - q : q;
            // Corners a and b sit on the upper ring, c and d 13 vertices later on the lower one.
            // The first quad gives 0, 13, 1 and 1, 13, 14; the highest index reached is 90.
            const uint16_t a = uint16_t(13 * i + j), b = uint16_t(a + 1), c = uint16_t(a + 13), d = uint16_t(c + 1);
            const uint16_t tri[6] = {a, c, b, b, c, d};
            for(uint16_t t : tri)
                indices[n++] = t;
        }
}

static void buildsphere()
{
    spheredata = (float *)memalloc(sizeof(float) * 5 * SPHEREVERTS);
    sphereindices = (uint16_t *)memalloc(sizeof(uint16_t) * SPHEREINDICES);
    buildexplosionsphere(spheredata, sphereindices);
    if(usebuffers())
    {
        glGenBuffersARB_(1, &spherevbo);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, spherevbo);
        glBufferDataARB_(GL_ARRAY_BUFFER_ARB, sizeof(float) * 5 * SPHEREVERTS, spheredata, GL_STATIC_DRAW_ARB);
        glGenBuffersARB_(1, &sphereibo);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, sphereibo);
        glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof(uint16_t) * SPHEREINDICES, sphereindices, GL_STATIC_DRAW_ARB);
        // The buffers hold their own copy by now. The null pointers left behind go with a nonzero
        // buffer name, which is how the drawing code picks its source.
        memfree(spheredata);
        memfree(sphereindices);
        spheredata = nullptr;
        sphereindices = nullptr;
    }
    spherebuilt = true;
}

static uint16_t domevertex(dynarray<float> &verts, float x, float y, float z)
{
    const uint16_t index = uint16_t(verts.length() / 3);
    dynarrayadd(verts, x);
    dynarrayadd(verts, y);
    dynarrayadd(verts, z);
    return index;
}

// The sum of the two ends need not be halved, since scaling it to length 1 places the new vertex
// on the unit sphere anyway.
static uint16_t domemidpoint(dynarray<float> &verts, uint16_t i, uint16_t j)
{
    const float x = verts[3 * i] + verts[3 * j], y = verts[3 * i + 1] + verts[3 * j + 1], z = verts[3 * i + 2] + verts[3 * j + 2];
    const float len = sqrtf(x * x + y * y + z * z);
    return domevertex(verts, x / len, y / len, z / len);
}

// The triangle at index tri (3 entries) is split into four, none sharing
// the new vertices with its neighbours.
static void subdividedome(dynarray<float> &verts, dynarray<uint16_t> &indices, int depth, int tri)
{
    if(depth <= 0)
        return;
    // The corners are copied first because the slot at tri is overwritten with the middle
    // triangle. The three outer ones are appended, so indices that were already stored keep their
    // places.
    const uint16_t i0 = indices[tri], i1 = indices[tri + 1], i2 = indices[tri + 2];
    const uint16_t m01 = domemidpoint(verts, i0, i1), m12 = domemidpoint(verts, i1, i2), m20 = domemidpoint(verts, i2, i0);
    indices[tri] = m01;
    indices[tri + 1] = m12;
    indices[tri + 2] = m20;
    subdividedome(verts, indices, depth - 1, tri);
    const uint16_t corners[3][3] = {{i0, m01, m20}, {i1, m12, m01}, {i2, m20, m12}};
    for(const auto &c : corners)
    {
        const int at = indices.length();
        for(uint16_t k : c)
            dynarrayadd(indices, k);
        subdividedome(verts, indices, depth - 1, at);
    }
}

void buildexplosiondome(dynarray<float> &verts, dynarray<uint16_t> &indices)
{
    dynarrayshrink(verts, 0);
    dynarrayshrink(indices, 0);
    // The apex is vertex 0 and five points on the equator follow, forming five faces of a half
    // sphere with its open side at z = 0.
    domevertex(verts, 0, 0, 1);
    for(int k = 0; k < 5; k++)
    {
        const float a = float(k) * 72.0f * float(M_PI) / 180.0f;
        domevertex(verts, cosf(a), sinf(a), 0);
    }
    for(int k = 0; k < 5; k++)
    {
        const int at = indices.length();
        dynarrayadd(indices, uint16_t(0));
        dynarrayadd(indices, uint16_t(1 + k));
        // The modulo closes the ring, so the last face returns to vertex 1.
        dynarrayadd(indices, uint16_t(1 + (k + 1) % 5));
        subdividedome(verts, indices, 2, at);
    }
}

// The client arrays are kept even after an upload: rebuildanimdome reads the vertices, and
// renderparticle takes its counts from both lengths.
static void builddome()
{
    buildexplosiondome(domeverts, domeindices);
    if(usebuffers())
    {
        // Only the shader path draws the unchanged dome vertices. The fixed path uses the animated
        // copy, but both share the index buffer.
        if(renderpath)
        {
            glGenBuffersARB_(1, &domevbo);
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, domevbo);
            glBufferDataARB_(GL_ARRAY_BUFFER_ARB, sizeof(float) * domeverts.length(), domeverts.begin(), GL_STATIC_DRAW_ARB);
        }
        glGenBuffersARB_(1, &domeibo);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, domeibo);
        glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof(uint16_t) * domeindices.length(), domeindices.begin(), GL_STATIC_DRAW_ARB);
    }
    domebuilt = true;
}

// Does on the CPU what needs a shader otherwise: moves the dome's vertices in and out and works
// out two sets of texture coordinates.
static void rebuildanimdome()
{
    const int n = domeverts.length() / 3;
    if(!animdome)
        animdome = (float *)memalloc(sizeof(float) * 7 * DOMEVERTS);
    const float t = float(gamemillis);
    for(int i = 0; i < n && i < DOMEVERTS; i++)
    {
        const float *p = &domeverts[3 * i];
        // The phase mixes position and time, so the vertices move out of step, and each repeats
        // after 500 ms. The triangle wave gives factors from 1 to 1.25, the same 1.25 that the
        // culling and inside tests allow for.
        const float w = 13 * p[0] + 2.3f * p[1] + 7.1f * p[2] + 0.002f * t;
        const float wobble = fabsf(w - floorf(w) - 0.5f) * 0.5f + 1;
        float *v = &animdome[7 * i];
        v[0] = p[0] * wobble;
        v[1] = p[1] * wobble;
        v[2] = p[2] * wobble;
        // The first coordinate set drifts with time, one whole texture every 2500 ms. The second,
        // in v[5] and v[6], is fixed and maps -1..1 to 0..1 for the alpha texture on unit 1.
        v[3] = 0.0004f * t + 0.5f * p[0];
        v[4] = 0.0004f * t + 0.5f * p[1];
        v[5] = 0.5f * p[0] + 0.5f;
        v[6] = 0.5f * p[1] + 0.5f;
    }
    if(usebuffers())
    {
        if(!animdomevbo)
            glGenBuffersARB_(1, &animdomevbo);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, animdomevbo);
        glBufferDataARB_(GL_ARRAY_BUFFER_ARB, sizeof(float) * 7 * DOMEVERTS, animdome, GL_STREAM_DRAW_ARB);
    }
    // Lets further batches at the same game time reuse this result.
    lastanimdome = gamemillis;
}

// ---- the renderer ------------------------------------------------------------------------------

// A pointer into client memory, or the offset into the bound buffer.
static const void *arrayat(const float *base, int floats)
{
    return base ? (const void *)(base + floats) : (const void *)(uintptr_t(floats) * sizeof(float));
}

// Reflection and refraction passes are excluded, so explosions there fall back to the hard-edged
// shaders.
static bool softpossible()
{
    return renderpath && !reflecting && !refracting && depthfx && depthfxtextureready();
}

// Sets up textures, shader, mesh and arrays once for a whole batch, building what is missing.
// renderparticle draws with this state and finishrender undoes it, so the three must run in that
// order.
void fireballparticlerenderer::beginrender()
{
    // Both textures go on unit 1, so they are of use only with shaders or at least two texture
    // units.
    if(renderpath || maxtmus >= 2)
    {
        if(!explosionglow)
            explosionglow = makealphatexture(false);
        if(!explosionshell)
            explosionshell = makealphatexture(true);
    }
    // Other drawing may have changed unit 1 since the last batch, so the first particle has to
    // bind again.
    lastunit1 = 0;
    const int flat = explosion2d ? 0 : 1;
    if(renderpath)
    {
        int which = 0;
        if(drawingglare)
            which = 2 + flat;
        else if(!softpossible() || numdepthfxranges <= 0)
            which = flat;
        else
            which = (depthfxrectangle() ? 8 : 4) + (depthfxfloatformat() ? 0 : 2) + flat;
        shaderrecord *s = explosionshader(which);
        if(s)
            applyshader(s);
    }
    usingsphere = renderpath && !explosion2d;
    if(usingsphere)
    {
        if(!spherebuilt)
            buildsphere();
        if(spherevbo)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, spherevbo);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, sphereibo);
        }
        // With a buffer bound, GL reads the pointers as byte offsets, so a null base means its
        // start. The stride of 20 bytes is five floats.
        const float *base = spherevbo ? nullptr : spheredata;
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 20, base);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 20, arrayat(base, 3));
        return;
    }
    if(!domebuilt)
        builddome();
    if(domeibo)
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, domeibo);
    if(renderpath)
    {
        if(domevbo)
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, domevbo);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 12, domevbo ? nullptr : domeverts.begin());
        return;
    }
    // The second test covers the state after releasegl has freed the array.
    if(lastanimdome != gamemillis || !animdome)
        rebuildanimdome();
    // Binding here again is needed because the rebuild, which also binds, may have been skipped.
    if(animdomevbo)
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, animdomevbo);
    const float *base = animdomevbo ? nullptr : animdome;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 28, base);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 28, arrayat(base, 3));
    // Unit 0 takes the drifting coordinates and unit 1 the fixed ones. Server and client unit
    // selection are separate in GL, and both go back to 0 for the code that follows.
    if(maxtmus >= 2 && glActiveTextureARB_ && glClientActiveTextureARB_)
    {
        combinetexunit(0, "C * T", "= Ca");
        glActiveTextureARB_(GL_TEXTURE1_ARB);
        glClientActiveTextureARB_(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        combinetexunit(1, "P * Ta x 4", "Pa * Ta x 4");
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 28, arrayat(base, 5));
        glActiveTextureARB_(GL_TEXTURE0_ARB);
        glClientActiveTextureARB_(GL_TEXTURE0_ARB);
    }
}

// Mirrors the branches of beginrender: the shader path enables texture coordinates just for the
// sphere, the fixed path on unit 0 and, where present, unit 1.
void fireballparticlerenderer::finishrender()
{
    glDisableClientState(GL_VERTEX_ARRAY);
    if(!renderpath)
    {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        if(maxtmus >= 2 && glActiveTextureARB_ && glClientActiveTextureARB_)
        {
            plaintexunit(0);
            glActiveTextureARB_(GL_TEXTURE1_ARB);
            glClientActiveTextureARB_(GL_TEXTURE1_ARB);
            plaintexunit(1);
            glDisable(GL_TEXTURE_2D);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glActiveTextureARB_(GL_TEXTURE0_ARB);
            glClientActiveTextureARB_(GL_TEXTURE0_ARB);
        }
    }
    else if(usingsphere)
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    // A buffer left bound would turn the client pointers of later drawing into offsets.
    if(usebuffers())
    {
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    // beginrender may have switched shaders, so the one shared by the particles is put back for
    // the next renderer.
    applyshader(particleshader);
}

// Besides deleting the objects it resets names, pointers and built flags, since those are what
// beginrender tests to make everything again.
void fireballparticlerenderer::releasegl()
{
    if(explosionglow)
        glDeleteTextures(1, &explosionglow);
    if(explosionshell)
        glDeleteTextures(1, &explosionshell);
    explosionglow = explosionshell = 0;
    GLuint *buffers[5] = {&spherevbo, &sphereibo, &domevbo, &domeibo, &animdomevbo};
    for(GLuint *b : buffers)
    {
        if(*b && glDeleteBuffersARB_)
            glDeleteBuffersARB_(1, b);
        *b = 0;
    }
    memfree(spheredata);
    memfree(sphereindices);
    memfree(animdome);
    spheredata = nullptr;
    sphereindices = nullptr;
    animdome = nullptr;
    dynarrayfree(domeverts);
    dynarrayfree(domeindices);
    spherebuilt = domebuilt = false;
    lastanimdome = -1;
    lastunit1 = 0;
}

void fireballparticlerenderer::seedbounds(particleemitter *pe, const vec3 &origin, const vec3 &, int fade, float size, int)
{
    const float extra = pe->entity ? float(pe->entity->attr2) : 0.0f;
    // Covers the explosion at full growth. For an emitter of size 4 with attr2 15 this is (4 + 1 +
    // 15) * 1.25 = 25, where 1.25 is the largest wobble.
    widenemitterbounds(pe, origin, (size + 1 + extra) * 1.25f);
    if(fade > pe->maxfade)
        pe->maxfade = fade;
}

// 3 x 3 rotations, row-major.
struct rot3
{
    float m[3][3];
};

// The product applies b first and then a to a column vector, so the order of the arguments
// matters.
static rot3 rotmul(const rot3 &a, const rot3 &b)
{
    rot3 r;
    for(int i = 0; i < 3; i++)
        for(int j = 0; j < 3; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

// The right-handed rotation about a unit axis, degrees.
static rot3 rotaxis(float x, float y, float z, float degrees)
{
    const float a = degrees * float(M_PI) / 180.0f, c = cosf(a), s = sinf(a), t = 1 - c;
    rot3 r = {{{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
               {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
               {t * x * z - s * y, t * y * z + s * x, t * z * z + c}}};
    return r;
}

// indices is a client pointer, or null for the start of the bound index buffer. maxvertex is the
// highest index used, not a count.
static void drawexplosionmesh(int count, int maxvertex, const uint16_t *indices)
{
    if(glcaps.hasdrawrange && glDrawRangeElementsEXT_)
        glDrawRangeElementsEXT_(GL_TRIANGLES, 0, GLuint(maxvertex), count, GL_UNSIGNED_SHORT, indices);
    else
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    extravertcount += count;
    drawcallcount++;
}

void fireballparticlerenderer::renderparticle(listparticle *p, const vec3 &origin, const vec3 &, int blend, int elapsed, const uint8_t *colour)
{
    // Runs from 0 to 1 over the particle's life; without a fade time the explosion is drawn fully
    // grown. Size 4 with growth 16 is 12 at half time.
    const float t = p->fade ? float(elapsed) / float(p->fade) : 1.0f;
    const float size = p->size + t * p->growth;
    // Returns before the matrix is pushed, which keeps the stack balanced.
    if(sphereculled(1.25f * size, origin))
        return;
    glPushMatrix();
    glTranslatef(origin.x, origin.y, origin.z);
    const vec3 cam = camerabody ? makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]) : makevec3(0, 0, 0);
    const vec3 d = vecsub(origin, cam);
    // Inside means within the widest wobble, so the camera counts as inside slightly before it
    // crosses the surface.
    const bool inside = sqrtf(vecdot(d, d)) <= 1.25f * size;
    float yaw = 0, pitch = 0;
    if(inside)
    {
        // From within, the direction to the centre is unstable or undefined, so the mesh follows
        // the view angles. Outside it is turned along the line from the camera to the explosion.
        yaw = camerabody ? camerabody->yaw : 0;
        pitch = (camerabody ? camerabody->pitch : 0) - 90;
    }
    else
    {
        // In a reflection the height above the mirror plane stands in for the height relative to
        // the camera.
        const float dz = reflecting ? origin.z - reflectz : d.z;
        const float len = sqrtf(d.x * d.x + d.y * d.y + dz * dz);
        yaw = atan2f(d.y, d.x) * 180.0f / float(M_PI) - 90;
        // Rounding can push the quotient slightly past 1, where asinf has no result; a length of
        // zero is caught as well.
        pitch = (len > 0 ? asinf(fmaxf(-1.0f, fminf(1.0f, dz / len))) * 180.0f / float(M_PI) : 0) - 90;
    }
    vec3 spin = makevec3(0, 0, -1);
    // The dome is only half a ball, so it has to be turned to the viewer. The sphere needs no
    // turning, and the view rotation goes into its texture coordinates instead.
    if(!renderpath || explosion2d)
    {
        glRotatef(yaw, 0, 0, 1);
        glRotatef(pitch, 1, 0, 0);
    }
    else
    {
        const float k = 1.0f / sqrtf(3.0f);
        // The mirrored scale below turns a spin about (k, k, k) into the opposite turn about (k,
        // -k, k). Using that here keeps the projected texture in step with the spinning mesh.
        const rot3 m = rotmul(rotmul(rotaxis(1, 0, 0, pitch), rotaxis(0, 0, 1, yaw)), rotaxis(k, -k, k, -float(gamemillis) / 7.0f));
        // Half the matrix row plus 0.5 maps a unit vector's -1..1 to texture coordinates 0..1.
        putlocalparam("texgenS", SHPARAM_VERTEX, 2, 0.5f * m.m[0][0], 0.5f * m.m[0][1], 0.5f * m.m[0][2], 0.5f);
        putlocalparam("texgenT", SHPARAM_VERTEX, 3, 0.5f * m.m[1][0], 0.5f * m.m[1][1], 0.5f * m.m[1][2], 0.5f);
        spin = makevec3(k, k, k);
    }
    if(renderpath)
    {
        putlocalparam("center", SHPARAM_VERTEX, 0, origin.x, origin.y, origin.z, 0);
        putlocalparam("animstate", SHPARAM_VERTEX, 1, t, size, p->growth, float(gamemillis));
        // The first argument tells whether the full-grown diameter, wobble included, reaches
        // depthfxblend. From inside, a blend of 255 passes 0.5, in line with the halved alpha of
        // the second pass.
        if(softpossible())
            setdepthfxparams((p->size + p->growth) * 2 * 1.25f >= float(depthfxblend), p, float(depthfxblend), inside ? float(blend) / 510.0f : 0.0f);
        // These values differ for each particle and must reach the shader before the mesh is
        // drawn.
        if(curshader)
            flushshaderparams(curshader, nullptr);
    }
    // One full turn takes 2520 ms, as the angle is the game time divided by 7.
    glRotatef(float(gamemillis) / 7.0f, spin.x, spin.y, spin.z);
    // Two negative factors cancel out, so the triangles keep their winding and face culling still
    // works.
    glScalef(-size, size, -size);
    if((renderpath || maxtmus >= 2) && glActiveTextureARB_)
    {
        const GLuint want = inside ? explosionshell : explosionglow;
        if(want != lastunit1)
        {
            glActiveTextureARB_(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, want);
            glActiveTextureARB_(GL_TEXTURE0_ARB);
            lastunit1 = want;
        }
    }
    // From inside, a second pass adds the parts that lie behind scenery. Reflections and
    // refractions do without it.
    const int passes = inside && !reflecting && !refracting ? 2 : 1;
    const uint16_t *indices = nullptr;
    int count = 0, maxvertex = 0;
    if(usingsphere)
    {
        indices = sphereibo ? nullptr : sphereindices;
        count = SPHEREINDICES;
        maxvertex = SPHEREVERTS - 1;
    }
    else
    {
        indices = domeibo ? nullptr : domeindices.begin();
        count = domeindices.length();
        maxvertex = domeverts.length() / 3 - 1;
    }
    glColor4ub(colour[0], colour[1], colour[2], uint8_t(blend));
    if(usingsphere)
    {
        // Mirroring one axis reverses the winding, so culling now keeps the faces seen from
        // within.
        if(inside)
            glScalef(1, 1, -1);
        for(int pass = 0; pass < passes; pass++)
        {
            if(pass == 1)
            {
                glColor4ub(colour[0], colour[1], colour[2], uint8_t(blend / 2));
                // The reversed depth test draws only where something nearer is already there, at
                // half the opacity.
                glDepthFunc(GL_GEQUAL);
            }
            drawexplosionmesh(count, maxvertex, indices);
        }
    }
    else
        for(int pass = 0; pass < passes; pass++)
        {
            if(pass == 1)
            {
                glColor4ub(colour[0], colour[1], colour[2], uint8_t(blend / 2));
                glDepthFunc(GL_GEQUAL);
                // Undoes the mirroring at the end of the first pass, so both halves are drawn the
                // same way again.
                glScalef(1, 1, -1);
            }
            if(inside)
            {
                // The camera is surrounded, so half a ball is not enough: this draws the dome as
                // it is with the other side culled, and the mirrored copy below closes the ball.
                // Mirroring reverses the winding, hence the return to GL_BACK.
                if(passes == 2)
                {
                    glCullFace(GL_FRONT);
                    drawexplosionmesh(count, maxvertex, indices);
                    glCullFace(GL_BACK);
                }
                glScalef(1, 1, -1);
            }
            drawexplosionmesh(count, maxvertex, indices);
        }
    // Puts back the depth test that the first pass ran with, so later particles are not drawn
    // through walls.
    if(passes == 2)
        glDepthFunc(GL_LESS);
    glPopMatrix();
}
