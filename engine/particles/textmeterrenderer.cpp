// The text and meter renderers: a text and a progress bar facing the camera.
#include <GL/gl.h>
#include <cmath>

#include "base/memory.h"
#include "engine/particles/particlerenderer.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/shader/shader.h"

// The matrix that stands text units on the particle facing the camera: x
// right, y down, z toward the viewer, s world units per text unit.
static void billboard(const vec3 &origin, float s)
{
    const GLfloat m[16] = {camright[0] * s, camright[1] * s, camright[2] * s, 0, -camup[0] * s, -camup[1] * s, -camup[2] * s, 0,
                           -camdir[0] * s,  -camdir[1] * s,  -camdir[2] * s,  0, origin.x,      origin.y,      origin.z,      1};
    glMultMatrixf(m);
}

void textparticlerenderer::killparticle(listparticle *p)
{
    // only a copy made by the spawn is the particle's; a static text is the caller's
    if(p->flags & 1)
    {
        memfree(p->text);
        p->text = nullptr;
    }
}

void textparticlerenderer::renderparticle(listparticle *p, const vec3 &origin, const vec3 &, int blend, int, const uint8_t *colour)
{
    if(!p->text)
        return;
    glPushMatrix();
    billboard(origin, p->size / 80.0f);
    const int width = int(ceilf(measuretext(p->text)));
    glTranslatef(float(-(width / 2)), 0, 50);
    painttext(p->text, 0, 0, colour[0], colour[1], colour[2], blend, -1, -1);
    glPopMatrix();
}

void meterparticlerenderer::beginrender()
{
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    applyshader(particlenotextureshader);
}

void meterparticlerenderer::finishrender()
{
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    applyshader(particleshader);
}

// A strip of pairs along the half circle 0..180 degrees: (x0 -/+ r h sin a,
// (0.5 - r cos a) h), each side turned outwards by its sign.
static void meterstrip(float x0, float sign0, float r0, float x1, float sign1, float r1, float h)
{
    glBegin(GL_TRIANGLE_STRIP);
    for(int k = 0; k <= 9; k++)
    {
        const float a = float(k) * 20.0f * float(M_PI) / 180.0f;
        glVertex2f(x0 + sign0 * r0 * h * sinf(a), (0.5f - r0 * cosf(a)) * h);
        glVertex2f(x1 + sign1 * r1 * h * sinf(a), (0.5f - r1 * cosf(a)) * h);
    }
    glEnd();
}

void meterparticlerenderer::renderparticle(listparticle *p, const vec3 &origin, const vec3 &, int, int, const uint8_t *colour)
{
    const float h = float(curfont ? curfont->scale : 0);
    const float length = 8 * h, fill = float(p->meter.progress) / 100.0f * length;
    glPushMatrix();
    billboard(origin, p->size / 80.0f);
    glTranslatef(-length / 2, 0, 0);
    if(outlinemeters)
    {
        glColor3f(0, 0.8f, 0);
        meterstrip(0, -1, 0.6f, length, 1, 0.6f, h);
    }
    if(type() == PT_METERVS)
        glColor3ub(p->meter.fillcolour[0], p->meter.fillcolour[1], p->meter.fillcolour[2]);
    else
        glColor3f(0, 0, 0);
    meterstrip(fill, 1, 0.5f, length, 1, 0.5f, h);
    if(outlinemeters)
    {
        glColor3f(0, 0.8f, 0);
        glBegin(GL_TRIANGLE_FAN);
        for(int k = 0; k <= 9; k++)
        {
            const float a = float(k) * 20.0f * float(M_PI) / 180.0f;
            glVertex2f(fill + 0.6f * h * sinf(a), (0.5f - 0.6f * cosf(a)) * h);
        }
        glEnd();
    }
    glColor3ub(colour[0], colour[1], colour[2]);
    meterstrip(0, -1, 0.5f, fill, 1, 0.5f, h);
    glPopMatrix();
}
