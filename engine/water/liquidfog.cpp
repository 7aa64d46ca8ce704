// The fog and tint of the liquid the camera is in: colours and distances from the water and lava settings, and the tint over the screen.
#include "engine/water/water.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

#include "engine/render/rendersettings.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

// Turns the material at the camera into fog and tint. Each material is reduced to water, lava or
// 0, and 0 takes the scene fog and a neutral tint. Results are added to the caller's accumulators
// by weight, so two materials blend when both are passed with weights that sum to 1. The overlay
// does this for the tint, then multiplies the screen by the sum.
static int liquidkind(int material)
{
    const int kind = material & MATF_VOLUME;
    return kind == MAT_WATER || kind == MAT_LAVA ? kind : 0;
}

static void liquidfogcolour(int material, uint8_t *bytes)
{
    const uint8_t *c = liquidkind(material) == MAT_WATER ? watercolourof(material) : lavacolourof(material);
    memcpy(bytes, c, 3);
}

void addfogtint(int material, vec3 &colour, float weight)
{
    if(!liquidkind(material))
    {
        colour = vecadd(colour, makevec3(weight, weight, weight));
        return;
    }
    uint8_t c[3];
    liquidfogcolour(material, c);
    int brightest = c[0] > c[1] ? c[0] : c[1];
    brightest = brightest > c[2] ? brightest : c[2];
    // The 32 keeps the divisor above zero for black, and the cap keeps the brightest channel at 1
    // or less. A brightest of 128 gives 144, so that channel tints by 0.89 and a zero channel by
    // 0.4.
    const float d = fminf(float(brightest) * 7 / 8 + 32, 255);
    colour.x += weight * fmaxf(0.4f, c[0] / d);
    colour.y += weight * fmaxf(0.4f, c[1] / d);
    colour.z += weight * fmaxf(0.4f, c[2] / d);
}

void accumulatefog(int material, float &fogstart, float &fogend, float colourweight, float distanceweight, vec3 &colour)
{
    const int kind = liquidkind(material);
    if(!kind)
    {
        colour = vecadd(colour, makevec3(fogcolor[0] * colourweight / 255, fogcolor[1] * colourweight / 255,
                                         fogcolor[2] * colourweight / 255));
        fogstart += (float(fog) + 64) * distanceweight / 8;
        fogend += float(fog) * distanceweight;
        return;
    }
    uint8_t c[3];
    liquidfogcolour(material, c);
    colour = vecadd(colour, makevec3(c[0] * colourweight / 255, c[1] * colourweight / 255, c[2] * colourweight / 255));
    // The cap comes after the floor, so a scene fog below 32 wins. A setting of 5 gives 20, raised
    // to 32. Liquid adds nothing to fogstart.
    int e = 4 * (kind == MAT_WATER ? waterfogof(material) : lavafogof(material));
    e = e < 32 ? 32 : e;
    e = e > fog ? fog : e;
    fogend += float(e) * distanceweight;
}

void drawfogoverlay(int material, float blend, int abovematerial)
{
    applyshader(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // The result is screen times colour, so white leaves the picture unchanged.
    glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    vec3 colour = makevec3(0, 0, 0);
    addfogtint(material, colour, blend);
    addfogtint(abovematerial, colour, 1 - blend);

    // With both matrices at identity, corners at -1 and 1 cover the viewport.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor3f(colour.x, colour.y, colour.z);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(-1, 1);
    glVertex2f(1, 1);
    glEnd();

    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glEnable(GL_TEXTURE_2D);
    applyshader(defaultshader);
}
