// The sky's geometry: the faces of a box trimmed to a height range, the face mask of a turned box, the cloud layer's disc and ring, and the outline of the world's sky faces.
#include <GL/gl.h>
#include <cmath>

#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/skyfaces.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"
#include "engine/water/sky.h"

// Emits the sky's shapes in immediate mode around the current origin. A six-bit mask, four side
// bits and then floor and ceiling, says which box faces are wanted; rotatedskymask permutes the
// side bits for quarter turns, so 0x01 at yaw 90 becomes 0x04, and widens them to all four sides
// for other angles or a non-zero spin. drawskyboxsides takes such a mask, cuts the sides to a
// height range, binds a texture per face and passes the corners to one shared strip drawer. The
// cloud layer and the outline do not use the mask.
uint32_t rotatedskymask(uint32_t mask, float spin, int yaw)
{
    if(spin != 0 || yaw % 90 != 0)
    {
        // A mask without sides stays as it is: 0x20 returns 0x20, while 0x21 returns 0x2F.
        if(mask & 0x0F)
            mask |= 0x0F;
        return mask;
    }
    const uint32_t lf = mask & 0x01, rt = (mask >> 1) & 1, ft = (mask >> 2) & 1, bk = (mask >> 3) & 1;
    uint32_t sides = mask & 0x0F;
    switch(yaw)
    {
    case 90:
        sides = bk | (ft << 1) | (lf << 2) | (rt << 3);
        break;
    case 180:
        sides = rt | (lf << 1) | (bk << 2) | (ft << 3);
        break;
    case 270:
        sides = ft | (bk << 1) | (rt << 2) | (lf << 3);
        break;
    default:
        break;
    }
    return (mask & 0x30) | sides;
}

static void bindside(textureentry *const *sides, int i)
{
    // A null entry takes the fallback, and texture 0 is bound if that is null too, so the previous
    // face's texture never carries over.
    const textureentry *t = sides[i] ? sides[i] : fallbacktexture;
    glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
}

// One face as a strip of four (u, v, x, y, z) corners.
static void drawskyface(const float (*corners)[5])
{
    glBegin(GL_TRIANGLE_STRIP);
    for(int i = 0; i < 4; i++)
    {
        glTexCoord2f(corners[i][0], corners[i][1]);
        glVertex3f(corners[i][2], corners[i][3], corners[i][4]);
    }
    glEnd();
    extravertcount += 4;
}

void drawskyboxsides(int w, uint32_t mask, textureentry *const *sides, float bottom, float top)
{
    const float fw = float(w);
    // bottom and top are fractions of the box height. With w = 100, bottom 0.25 gives zb = 200 *
    // -0.25 = -50 and vb = 0.75, because v runs downwards.
    const float zb = float(int(ceilf(2 * fw * (bottom - 0.5f)))), zt = float(int(ceilf(2 * fw * (top - 0.5f))));
    const float vb = 1 - bottom, vt = 1 - top;
    if(mask & 0x01)
    {
        // Each of the six corner lists winds counterclockwise as seen from inside the box;
        // reordering the corners would turn a face round.
        const float c[4][5] = {{0, vb, -fw, -fw, zb}, {1, vb, -fw, fw, zb}, {0, vt, -fw, -fw, zt}, {1, vt, -fw, fw, zt}};
        bindside(sides, 0);
        drawskyface(c);
    }
    if(mask & 0x02)
    {
        const float c[4][5] = {{1, vt, fw, -fw, zt}, {0, vt, fw, fw, zt}, {1, vb, fw, -fw, zb}, {0, vb, fw, fw, zb}};
        bindside(sides, 1);
        drawskyface(c);
    }
    if(mask & 0x04)
    {
        const float c[4][5] = {{1, vt, -fw, -fw, zt}, {0, vt, fw, -fw, zt}, {1, vb, -fw, -fw, zb}, {0, vb, fw, -fw, zb}};
        bindside(sides, 2);
        drawskyface(c);
    }
    if(mask & 0x08)
    {
        const float c[4][5] = {{1, vt, fw, fw, zt}, {0, vt, -fw, fw, zt}, {1, vb, fw, fw, zb}, {0, vb, -fw, fw, zb}};
        bindside(sides, 3);
        drawskyface(c);
    }
    // The floor lies at the full depth -fw, so it is drawn only when the range reaches the box's
    // lower edge; the ceiling follows the same rule at the top.
    if((mask & 0x10) && bottom <= 0)
    {
        const float c[4][5] = {{1, 1, -fw, -fw, -fw}, {1, 0, fw, -fw, -fw}, {0, 1, -fw, fw, -fw}, {0, 0, fw, fw, -fw}};
        bindside(sides, 4);
        drawskyface(c);
    }
    if((mask & 0x20) && top >= 1)
    {
        const float c[4][5] = {{1, 1, fw, -fw, fw}, {1, 0, -fw, -fw, fw}, {0, 1, fw, fw, fw}, {0, 0, -fw, fw, fw}};
        bindside(sides, 5);
        drawskyface(c);
    }
}

void drawcloudlayerdisc(int w, textureentry *texture, float uo, float vo)
{
    const textureentry *t = texture ? texture : fallbacktexture;
    glBindTexture(GL_TEXTURE_2D, t ? t->id : 0);
    const float r = float((cloudcolour >> 16) & 0xFF) / 255.0f, g = float((cloudcolour >> 8) & 0xFF) / 255.0f,
                b = float(cloudcolour & 0xFF) / 255.0f;
    // With w = 100 and cloudfade 0.2 the solid disc uses ri = 80 and the ring runs on to 100; ti
    // and to keep the same ratio, so the texture continues across the seam.
    const float fw = float(w), z = fw * cloudheight, ri = (1 - cloudfade) * fw;
    // cloudscale has a positive minimum, so these stay finite
    const float ti = 0.5f * (1 - cloudfade) / cloudscale, to = 0.5f / cloudscale;
    const int n = cloudsubdiv > 0 ? cloudsubdiv : 1;
    glColor4f(r, g, b, cloudalpha);
    glBegin(GL_TRIANGLE_FAN);
    for(int i = 0; i <= n; i++)
    {
        // i % n makes the closing vertex repeat the first one exactly, which leaves no crack.
        const float a = -2 * float(M_PI) * float(i % n) / float(n);
        // (p, q) is the unit circle turned by 45 degrees and scaled by the square root of 2, so
        // step 0 lands on the corner (1, 1) and the layer reaches the box's corners.
        const float c = cosf(a), s = sinf(a), p = c - s, q = c + s;
        glTexCoord2f(uo + p * ti, vo + q * ti);
        glVertex3f(ri * p, ri * q, z);
    }
    glEnd();
    glBegin(GL_TRIANGLE_STRIP);
    for(int i = 0; i <= n; i++)
    {
        const float a = -2 * float(M_PI) * float(i % n) / float(n);
        const float c = cosf(a), s = sinf(a), p = c - s, q = c + s;
        glColor4f(r, g, b, cloudalpha);
        glTexCoord2f(uo + p * ti, vo + q * ti);
        glVertex3f(ri * p, ri * q, z);
        // The outer rim has alpha 0, which fades the layer out; the current colour is left that
        // way at the end.
        glColor4f(r, g, b, 0);
        glTexCoord2f(uo + p * to, vo + q * to);
        glVertex3f(fw * p, fw * q, z);
    }
    glEnd();
}

void outlineskyfaces()
{
    applyshader(lineshader);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_FALSE);
    // With wireframe on, the polygon mode is touched neither here nor below, so the outline does
    // not switch it back to filled.
    if(!wireframe)
    {
        enablepolyoffset(GL_POLYGON_OFFSET_LINE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    glColor3f(0.5f, 0, 0.5f);
    drawskyfaces(true);
    if(!wireframe)
    {
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        disablepolyoffset(GL_POLYGON_OFFSET_LINE);
    }
    glDepthMask(GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    if(!drawingglare)
        applyshader(defaultshader);
}
