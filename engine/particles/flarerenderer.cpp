// The lens-flare renderer: the frame's list of flares and their images along the view axis.
#include <GL/gl.h>
#include <cmath>

#include "engine/particles/particlerenderer.h"
#include "engine/physics/physics.h"
#include "engine/physics/raycast.h"
#include "engine/render/render.h"
#include "engine/render/visibility.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"

// Collects the lens flares of a frame and draws each as a string of camera-facing quads along the
// line from its light through the view axis. addflare rejects lights that are culled, too far off
// the axis or blocked, and appends the rest to the fixed flares array with their strength already
// multiplied into the colour. hasparticles decides whether a pass shows them, and render expands
// each entry through flaretable, whose rows give image, place, size and alpha.
struct flaretype
{
    int image; // atlas cell; negative: the red, green or blue shine
    // position 1 lies on the light, 0 on the view axis and negative values on the far side of it;
    // scale times the flare's size is half the quad's side.
    float position, scale;
    uint8_t alpha;
};

// Rows 9..11 only for the sun's sparkling flares.
static const flaretype flaretable[12] = {
    {2, 1.3f, 0.04f, 153},   {3, 1.0f, 0.1f, 102},   {1, 0.5f, 0.2f, 77},    {3, 0.2f, 0.05f, 77},
    {0, 0.0f, 0.04f, 77},    {5, -0.25f, 0.07f, 127}, {5, -0.4f, 0.02f, 153}, {5, -0.6f, 0.04f, 102},
    {5, -1.0f, 0.03f, 51},   {-1, 1.0f, 0.3f, 255},  {-2, 1.0f, 0.2f, 255},  {-3, 1.0f, 0.25f, 255},
};

static vec3 camposition()
{
    return camerabody ? makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]) : makevec3(0, 0, 0);
}

static uint8_t scaledbyte(float strength, int c)
{
    // Truncates: strength 0.5 with c 255 gives 127.5, stored as 127. The negated test also turns a
    // NaN into 0 before the integer conversion.
    const float v = strength * float(c);
    return uint8_t(!(v > 0) ? 0 : (v >= 255 ? 255 : int(v)));
}

void flareparticlerenderer::addflare(const vec3 &origin, int r, int g, int b, bool sun, bool sparkle)
{
    const int vis = spherevisibility(0, origin);
    if(sun ? vis > 2 : vis != 0)
        return;
    const vec3 cam = camposition(), dir = makevec3(camdir[0], camdir[1], camdir[2]);
    // The light projected onto the view axis; this relies on camdir having unit length.
    const vec3 centre = vecadd(cam, vecscale(dir, vecdot(dir, vecsub(origin, cam))));
    float strength = 1, size = 0;
    if(numflares >= maxflares)
        return;
    if(sun)
    {
        const vec3 d = vecsub(origin, cam);
        // Size grows with distance, so the sun's flares keep the same apparent size however far
        // its origin is.
        size = sqrtf(vecdot(d, d)) * float(flaresize) / 100.0f;
    }
    else
    {
        // a cutoff of 0 leaves only the sun's flares
        if(flarecutoff <= 0)
            return;
        const vec3 off = vecsub(origin, centre);
        // Fades with the squared distance from the axis: with a cutoff of 1000, a light 20 units
        // off gives (1000 - 400) / 1000 = 0.6.
        strength = (float(flarecutoff) - vecdot(off, off)) / float(flarecutoff);
        if(strength < 0)
            return;
        size = float(flaresize) / 5.0f;
    }
    vec3 hit;
    // The ray test comes before the append, so a blocked light takes no slot.
    if(!worldlineofsight(origin, cam, hit))
        return;
    flare &f = flares[numflares++];
    f.origin = origin;
    f.centre = centre;
    f.size = size;
    f.colour[0] = scaledbyte(strength, r);
    f.colour[1] = scaledbyte(strength, g);
    f.colour[2] = scaledbyte(strength, b);
    f.sparkle = sparkle ? 1 : 0;
}

bool flareparticlerenderer::hasparticles() const
{
    return numflares > 0 && !drawingglare && !reflecting && !refracting;
}

void flareparticlerenderer::render()
{
    glDisable(GL_FOG);
    // Depth testing can be off because addflare has already checked the line of sight to the
    // light.
    glDisable(GL_DEPTH_TEST);
    applyshader(defaultshader);
    bindtexture();
    glBegin(GL_QUADS);
    for(int i = 0; i < numflares; i++)
    {
        const flare &f = flares[i];
        const int rows = f.sparkle ? 12 : 9;
        for(int j = 0; j < rows; j++)
        {
            const flaretype &ft = flaretable[j];
            // With the light 10 units from the centre, position -0.4 puts the image 4 units out on
            // the opposite side.
            const vec3 pos = vecadd(f.centre, vecscale(vecsub(f.origin, f.centre), ft.position));
            const float half = ft.scale * f.size;
            uint8_t c[4] = {f.colour[0], f.colour[1], f.colour[2], ft.alpha};
            int image = ft.image;
            if(image < 0)
            {
                // a shine keeps one channel and cycles through its ten images
                const int keep = -image - 1;
                for(int k = 0; k < 3; k++)
                    if(k != keep)
                        c[k] = 0;
                // Advances per shine drawn, not per frame, so the three shines of one sparkling
                // flare show successive cells from 6 to 15.
                shinetime = (shinetime + 1) % 10;
                image = 6 + shinetime;
            }
            // The atlas is four by four cells: image 6 is column 2, row 1, so s0 is 0.5 and t0 is
            // 0.25.
            const float s0 = float(image & 3) * 0.25f, t0 = float((image >> 2) & 3) * 0.25f;
            const vec3 up = vecscale(makevec3(camup[0], camup[1], camup[2]), half);
            const vec3 right = vecscale(makevec3(camright[0], camright[1], camright[2]), half);
            glColor4ubv(c);
            const vec3 a = vecadd(pos, vecsub(up, right)), b = vecadd(pos, vecadd(up, right));
            const vec3 d = vecadd(pos, vecsub(right, up)), e = vecsub(pos, vecadd(right, up));
            glTexCoord2f(s0, t0 + 0.25f);
            glVertex3f(a.x, a.y, a.z);
            glTexCoord2f(s0 + 0.25f, t0 + 0.25f);
            glVertex3f(b.x, b.y, b.z);
            glTexCoord2f(s0 + 0.25f, t0);
            glVertex3f(d.x, d.y, d.z);
            glTexCoord2f(s0, t0);
            glVertex3f(e.x, e.y, e.z);
        }
    }
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_FOG);
}
