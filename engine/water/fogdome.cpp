// The fog dome: a hemisphere of vertex colours over the sky box, built on the unit sphere when its inputs change and drawn from one buffer in one call.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "engine/physics/physics.h"
#include "engine/render/batches.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/worldpasses.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"
#include "engine/water/sky.h"

// Draws a dome of fog colour around the camera, denser or equal at the horizon than at the top,
// with an optional cone closing it below. Each frame renderfogdome compares the settings with
// those stored in fogdome, and only a difference makes buildfogdome run again. The mesh is made on
// the unit sphere, and the matrix gives it its size and height, so a new far plane needs no
// rebuild. With buffer objects the arrays are uploaded and freed, otherwise they stay in memory
// for drawing. releaseskybuffers empties the mesh, which makes the next draw rebuild it.
static void fogdomecolourchanged();

FLOATVARX(fogdomeheight, IDF_MAPSETTING, -1, -0.5f, 1, nullptr);
// The alpha at the top of the dome; fogdomemax is the alpha at the horizon.
FLOATVARX(fogdomemin, IDF_MAPSETTING, 0, 0, 1, nullptr);
FLOATVARX(fogdomemax, IDF_MAPSETTING, 0, 0, 1, nullptr);
INTVARX(fogdomecap, IDF_MAPSETTING, 0, 1, 1, nullptr);
// Where the dome is cut off: 1 keeps it up to its apex, a value between leaves an open ring at
// that height, and 0 leaves only the horizon circle for the cap.
FLOATVARX(fogdomeclip, IDF_MAPSETTING, 0, 1, 1, nullptr);
// Black, 0, means no colour of its own: renderfogdome then uses fogcolor.
INTVARX(fogdomecolour, IDF_MAPSETTING | IDF_HEX, 0, 0, 0xFFFFFF, fogdomecolourchanged);
INTVARX(fogdomeclouds, IDF_MAPSETTING, 0, 1, 1, nullptr);

static uint8_t fogdomergb[3] = {0, 0, 0};

fogdomemesh fogdome = {};

static void fogdomecolourchanged()
{
    // 0x4080FF unpacks to 64, 128, 255.
    fogdomergb[0] = uint8_t(fogdomecolour >> 16);
    fogdomergb[1] = uint8_t((fogdomecolour >> 8) & 0xFF);
    fogdomergb[2] = uint8_t(fogdomecolour & 0xFF);
}

// ---- building --------------------------------------------------------------------------------

// Whole degrees, exact at the quarter turns so that the horizon stays at z 0
// and the cap's angular order is stable.
static void degreedirection(int degrees, float &c, float &s)
{
    degrees %= 360;
    switch(degrees)
    {
    case 0:
        c = 1;
        s = 0;
        return;
    case 90:
        c = 0;
        s = 1;
        return;
    case 180:
        c = -1;
        s = 0;
        return;
    case 270:
        c = 0;
        s = -1;
        return;
    default:
        break;
    }
    const double a = double(degrees) * M_PI / 180.0;
    c = float(cos(a));
    s = float(sin(a));
}

static int stepangle(int i, int n)
{
    // Multiplies before dividing and drops the fraction: step 1 of 16 is 22 degrees, step 1 of 64
    // is 5.
    return i * 360 / n;
}

static void setdomevertex(int index, float x, float y, float z, uint8_t alpha, const uint8_t *colour)
{
    // Only fills the slot; the caller keeps numverts in step.
    fogdomevertex &v = fogdome.verts[index];
    v.pos[0] = x;
    v.pos[1] = y;
    v.pos[2] = z;
    v.colour[0] = colour[0];
    v.colour[1] = colour[1];
    v.colour[2] = colour[2];
    v.colour[3] = alpha;
}

static void adddometriangle(int a, int b, int c)
{
    // Appends at numindices, so all dome triangles must be in place before the cap's indices are
    // written behind them.
    uint16_t *t = &fogdome.indices[fogdome.numindices];
    t[0] = uint16_t(a);
    t[1] = uint16_t(b);
    t[2] = uint16_t(c);
    fogdome.numindices += 3;
}

// The new vertex at the normalised sum of from and to, with the colour of
// from and its alpha moved towards to's by the height it lands at.
static void splitvertex(int index, int from, int to)
{
    const fogdomevertex &f = fogdome.verts[from], &t = fogdome.verts[to];
    float p[3] = {f.pos[0] + t.pos[0], f.pos[1] + t.pos[1], f.pos[2] + t.pos[2]};
    const float len = sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if(len > 0)
        for(float &k : p)
            k /= len;
    // From alpha 0 at z 1 to alpha 200 at z 0, the new vertex lands at z 0.707 and gets 58, not
    // the plain average of 100. Ends of equal height keep from's alpha, which also avoids dividing
    // by zero.
    int alpha = f.colour[3];
    if(t.pos[2] != f.pos[2])
        alpha += int(float(int(t.colour[3]) - int(f.colour[3])) * (p[2] - f.pos[2]) / (t.pos[2] - f.pos[2]));
    alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
    setdomevertex(index, p[0], p[1], p[2], uint8_t(alpha), f.colour);
}

static void splitdometriangle(int depth, int position)
{
    if(depth <= 0)
        return;
    // The corners are read first because the middle triangle then overwrites this slot; the three
    // corner triangles are appended. One call makes 4 to the power of depth triangles out of one,
    // all with the winding of the original. Vertices are not shared with neighbours: each split
    // adds three.
    const int i0 = fogdome.indices[position], i1 = fogdome.indices[position + 1], i2 = fogdome.indices[position + 2];
    const int n = fogdome.numverts;
    splitvertex(n, i2, i1);
    splitvertex(n + 1, i1, i0);
    splitvertex(n + 2, i0, i2);
    fogdome.numverts += 3;
    uint16_t *t = &fogdome.indices[position];
    t[0] = uint16_t(n + 2);
    t[1] = uint16_t(n + 1);
    t[2] = uint16_t(n);
    splitdometriangle(depth - 1, position);
    const int corners[3][3] = {{n + 2, n, i2}, {n, n + 1, i1}, {n + 1, n + 2, i0}};
    for(const auto &c : corners)
    {
        const int at = fogdome.numindices;
        adddometriangle(c[0], c[1], c[2]);
        splitdometriangle(depth - 1, at);
    }
}

// Angular order around z over (-180, 180]: y < 0 by increasing x, then
// y >= 0 by decreasing x.
static bool capbefore(const fogdomevertex &a, const fogdomevertex &b)
{
    const bool alow = a.pos[1] < 0, blow = b.pos[1] < 0;
    if(alow != blow)
        return alow;
    return alow ? a.pos[0] < b.pos[0] : a.pos[0] > b.pos[0];
}

static void freedomearrays()
{
    memfree(fogdome.verts);
    memfree(fogdome.indices);
    fogdome.verts = nullptr;
    fogdome.indices = nullptr;
}

void buildfogdome(float capheight, bool upload)
{
    // A top alpha above the horizon's is lowered to it: 0.8 with a maximum of 0.5 gives 0.5 for
    // both, which is 127 as a byte.
    const float lo = fogdomemax <= fogdomemin ? fogdomemax : fogdomemin, hi = fogdomemax, k = fogdomeclip;
    const uint8_t atop = uint8_t(lo * 255), ahor = uint8_t(hi * 255);
    const uint8_t *colour = fogdome.colour;

    // fogdome.colour must hold the new colour before this runs, as every vertex takes it from
    // there. A negative capheight means no cap.
    fogdome.numverts = fogdome.numindices = fogdome.numcapindices = 0;
    freedomearrays();
    const bool cap = capheight >= 0;
    // Without a cap the mesh needs one vertex less, the apex, and 192 indices less, the 64
    // triangles of the fan.
    fogdome.verts = (fogdomevertex *)memalloc(sizeof(fogdomevertex) * (cap ? FOGDOMEMAXVERTS : FOGDOMEMAXVERTS - 1));
    fogdome.indices = (uint16_t *)memalloc(sizeof(uint16_t) * (cap ? FOGDOMEMAXINDICES : FOGDOMEMAXINDICES - 192));

    float c = 0, s = 0;
    if(k >= 1)
    {
        // Full dome: a fan of 16 triangles around the apex, each split twice, giving 256 triangles
        // on 257 vertices.
        setdomevertex(0, 0, 0, 1, atop, colour);
        for(int i = 1; i <= 16; i++)
        {
            degreedirection(stepangle(i - 1, 16), c, s);
            setdomevertex(i, c, s, 0, ahor, colour);
        }
        fogdome.numverts = 17;
        for(int i = 1; i <= 16; i++)
        {
            const int at = fogdome.numindices;
            if(i < 16)
                adddometriangle(i + 1, i, 0);
            else
                adddometriangle(1, 16, 0);
            splitdometriangle(2, at);
        }
    }
    else if(k > 0)
    {
        // The radius of the unit sphere at height k: 0.8 for k 0.6.
        const float r = sqrtf(1 - k * k);
        float c11 = 0, s11 = 0;
        degreedirection(11, c11, s11);
        for(int i = 0; i < 16; i++)
        {
            degreedirection(stepangle(i, 16), c, s);
            setdomevertex(3 * i, r * c, r * s, k, atop, colour);
            setdomevertex(3 * i + 1, c, s, 0, ahor, colour);
            // The direction of step i turned 11 more degrees by the angle sum formulas, about
            // halfway to the next step. The horizon thus has 32 points to the upper ring's 16.
            setdomevertex(3 * i + 2, c * c11 - s * s11, c * s11 + s * c11, 0, ahor, colour);
        }
        fogdome.numverts = 48;
        for(int i = 0; i < 16; i++)
        {
            // Each sector also uses vertices of the next one, and the last wraps round to the
            // first, so all 48 must be set before this loop. Three triangles a sector, split once,
            // make 192.
            const int j = (i + 1) % 16;
            const int tris[3][3] = {{3 * i + 2, 3 * i + 1, 3 * i}, {3 * j, 3 * i + 2, 3 * i}, {3 * j, 3 * j + 1, 3 * i + 2}};
            for(const auto &t : tris)
            {
                const int at = fogdome.numindices;
                adddometriangle(t[0], t[1], t[2]);
                splitdometriangle(1, at);
            }
        }
    }
    else
    {
        // Clipped to nothing: no dome triangles, just the circle the cap hangs from.
        for(int i = 0; i < 64; i++)
        {
            degreedirection(stepangle(i, 64), c, s);
            setdomevertex(i, c, s, 0, ahor, colour);
        }
        fogdome.numverts = 64;
    }

    if(cap)
    {
        uint16_t ring[FOGDOMEMAXVERTS];
        int n = 0;
        // The exact comparison works because horizon vertices are set at z 0 and the midpoint of
        // two of them stays at 0. A horizon edge belongs to one triangle only, so no point is
        // found twice, and each of the three shapes gives 64.
        for(int i = 0; i < fogdome.numverts && n < FOGDOMEMAXVERTS; i++)
            if(fogdome.verts[i].pos[2] == 0)
                ring[n++] = uint16_t(i);
        // few enough for an insertion sort
        for(int i = 1; i < n; i++)
        {
            const uint16_t v = ring[i];
            int j = i - 1;
            while(j >= 0 && capbefore(fogdome.verts[v], fogdome.verts[ring[j]]))
            {
                ring[j + 1] = ring[j];
                j--;
            }
            ring[j + 1] = v;
        }
        // Added after the ring is gathered: with capheight 0 the apex lies at z 0 too and would be
        // taken for a horizon point.
        const int apex = fogdome.numverts++;
        setdomevertex(apex, 0, 0, -capheight, ahor, colour);
        for(int i = 0; i < n; i++)
        {
            // The cap's indices follow the dome's but are counted apart, so the draw can leave
            // them out.
            uint16_t *t = &fogdome.indices[fogdome.numindices + fogdome.numcapindices];
            t[0] = ring[i];
            t[1] = ring[(i + 1) % n];
            t[2] = uint16_t(apex);
            fogdome.numcapindices += 3;
        }
    }
    fogdome.builds++;

    if(upload)
    {
        if(!fogdome.vertexbuffer)
            glGenBuffersARB_(1, &fogdome.vertexbuffer);
        if(!fogdome.indexbuffer)
            glGenBuffersARB_(1, &fogdome.indexbuffer);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, fogdome.vertexbuffer);
        glBufferDataARB_(GL_ARRAY_BUFFER_ARB, GLsizeiptrARB(fogdome.numverts) * GLsizeiptrARB(sizeof(fogdomevertex)), fogdome.verts,
                         GL_STATIC_DRAW_ARB);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, fogdome.indexbuffer);
        glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(fogdome.numindices + fogdome.numcapindices) * GLsizeiptrARB(sizeof(uint16_t)),
                         fogdome.indices, GL_STATIC_DRAW_ARB);
        // Unbound again, or later draws from plain arrays would have their pointers taken as
        // offsets into these buffers.
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        freedomearrays();
    }
}

void releaseskybuffers()
{
    if(fogdome.vertexbuffer && glDeleteBuffersARB_)
        glDeleteBuffersARB_(1, &fogdome.vertexbuffer);
    if(fogdome.indexbuffer && glDeleteBuffersARB_)
        glDeleteBuffersARB_(1, &fogdome.indexbuffer);
    fogdome.vertexbuffer = fogdome.indexbuffer = 0;
    freedomearrays();
    // A vertex count of 0 is what tells renderfogdome that the mesh has to be built again.
    fogdome.numverts = fogdome.numindices = fogdome.numcapindices = 0;
}

// ---- drawing -----------------------------------------------------------------------------------

static bool usedomebuffers()
{
    return glcaps.hasvbo && glGenBuffersARB_ && glBindBufferARB_ && glBufferDataARB_;
}

void renderfogdome(int farplane)
{
    applyshader(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    glPushMatrix();
    // Only the camera's angles are applied here, not its position, so the dome moves along with
    // the viewer.
    glLoadMatrixf(viewbasematrix);
    if(camerabody)
    {
        glRotatef(camerabody->roll, 0, 1, 0);
        glRotatef(camerabody->pitch, -1, 0, 0);
        glRotatef(camerabody->yaw, 0, 0, -1);
    }
    if(reflecting)
        glScalef(1, 1, -1);
    // Shift and scale together keep the top at half the far plane whatever the height. With
    // farplane 1000 and height -0.5 the horizon lies at -250 and the z scale is 750, so the top is
    // at 500.
    glTranslatef(0, 0, fogdomeheight * float(farplane) * 0.5f);
    const float half = float(farplane / 2);
    glScalef(half, half, float(farplane) * (0.5f - 0.5f * fogdomeheight));

    float capheight = -1;
    // Chosen so that the apex ends up at minus half the far plane: height -0.5 gives 1/3, which
    // the z scale of 750 turns into 250 below the horizon at -250. Height 1 would divide by zero
    // and gets no cap.
    if(fogdomecap && fogdomeheight < 1)
        capheight = (fogdomeheight + 1) / (1 - fogdomeheight);
    const uint8_t *colour = fogdomecolour ? fogdomergb : fogcolor;
    const bool same = fogdome.numverts && !memcmp(fogdome.colour, colour, 3) && fogdome.mina == fogdomemin && fogdome.maxa == fogdomemax &&
                      fogdome.capheight == capheight && fogdome.clip == fogdomeclip;
    const bool buffers = usedomebuffers();
    if(!same)
    {
        // The colour goes in before the build, which reads it; the other inputs are only
        // remembered for the next comparison.
        memcpy(fogdome.colour, colour, 3);
        buildfogdome(capheight, buffers);
        fogdome.mina = fogdomemin;
        fogdome.maxa = fogdomemax;
        fogdome.capheight = capheight;
        fogdome.clip = fogdomeclip;
    }

    // fogdomecap is 0 or 1, so it adds the cap's indices or none.
    const int count = fogdome.numindices + fogdomecap * fogdome.numcapindices;
    if(count > 0)
    {
        const uint8_t *vertexbase = (const uint8_t *)fogdome.verts;
        const void *indexbase = fogdome.indices;
        if(buffers)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, fogdome.vertexbuffer);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, fogdome.indexbuffer);
            // With buffers bound the pointers are byte offsets from the buffer's start, hence
            // null.
            vertexbase = nullptr;
            indexbase = nullptr;
        }
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(fogdomevertex), vertexbase);
        // The colour follows the three position floats, 12 bytes into the vertex.
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(fogdomevertex), vertexbase + 12);
        if(glcaps.hasdrawrange && glDrawRangeElementsEXT_)
            glDrawRangeElementsEXT_(GL_TRIANGLES, 0, GLuint(fogdome.numverts - 1), count, GL_UNSIGNED_SHORT, indexbase);
        else
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indexbase);
        extravertcount += fogdome.numverts;
        drawcallcount++;
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        if(buffers)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
    }

    glPopMatrix();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}
