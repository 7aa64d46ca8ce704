// The full-screen overlays over the finished 3D view: the motion blur, the damage compass and the red damage flash.
#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstdint>

#include "engine/core/clock.h"
#include "engine/core/glcaps.h"
#include "engine/core/screen.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/hudoverlays.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"
#include "engine/texture/glupload.h"
#include "engine/texture/texture.h"

// ---- motion blur ----------------------------------------------------------------------------

// The blur texture (0 none) and its size; lives until released or resized.
static GLuint blurtex = 0;
static int blurw = 0, blurh = 0;
int32_t motionblurcapture = 0;

// Clearing the name, size and capture time together makes the next drawmotionblur allocate a new
// texture and blend nothing from it until a frame has been copied.
void releasemotionblur()
{
    if(blurtex)
        glDeleteTextures(1, &blurtex);
    blurtex = 0;
    blurw = blurh = 0;
    motionblurcapture = 0;
}

// Raises motionblurscale to the number of intervals since the capture, counting at least one. With
// a scale of 0.5 and an interval of 5 ms, a capture 10 ms old gives 0.5^2 = 0.25, and one 2 ms old
// still gives 0.5.
float motionbluralpha()
{
    if(!motionblurcapture)
        return 0;
    const float steps = float(gamemillis - motionblurcapture) / float(motionblurmillis);
    return powf(motionblurscale, steps > 1 ? steps : 1);
}

void drawmotionblur()
{
    if(!motionblur || !glcaps.hastexrect)
        return;
    const int w = screensurface ? screensurface->w : scr_w, h = screensurface ? screensurface->h : scr_h;
    if(w <= 0 || h <= 0 || (w > h ? w : h) > hwtexsize)
        return;
    if(gameispaused())
    {
        // Forgetting the capture gives alpha 0 on the first blend after the pause, so no stale
        // image shows through.
        motionblurcapture = 0;
        return;
    }
    if(!blurtex || blurw != w || blurh != h)
    {
        if(!blurtex)
            glGenTextures(1, &blurtex);
        // Null pixels leave the contents undefined, which is why the capture is forgotten below;
        // alpha 0 hides the texture until the first copy.
        gltexture(blurtex, w, h, nullptr, 3, 0, GL_RGB, GL_TEXTURE_RECTANGLE);
        blurw = w;
        blurh = h;
        motionblurcapture = 0;
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, blurtex);
    // With both matrices at identity, the corners at -1 and 1 cover the whole viewport. Rectangle
    // textures take texel coordinates, hence w and h instead of 1.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_RECTANGLE);
    applyshader(rectshader);
    glColor4f(1, 1, 1, motionbluralpha());
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(float(w), 0);
    glVertex2f(1, -1);
    glTexCoord2f(0, float(h));
    glVertex2f(-1, 1);
    glTexCoord2f(float(w), float(h));
    glVertex2f(1, 1);
    glEnd();
    immediatevertcount += 4;
    glDisable(GL_TEXTURE_RECTANGLE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if(gamemillis - motionblurcapture >= motionblurmillis)
    {
        // Rounding down keeps captures on multiples of the interval: at 1234 ms with an interval
        // of 5 the stored time is 1230. The result is never 0 here, because the test above needs
        // at least one full interval of game time when there is no capture.
        motionblurcapture = gamemillis - gamemillis % motionblurmillis;
        // the copy holds the blend just drawn, so older frames keep fading
        glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, 0, 0, w, h);
    }
}

// ---- damage compass -----------------------------------------------------------------------

float damagedirs[8] = {0, 0, 0, 0, 0, 0, 0, 0};

void adddamagedir(int damage, const vec3 &from)
{
    if(!damagecompass || appminimized || !camerabody)
        return;
    const vec3 eye = makevec3(camerabody->origin[0], camerabody->origin[1], camerabody->origin[2]);
    const vec3 d = vecsub(from, eye);
    // Yaw stays 0, straight ahead, for hits from closer than 4 units, where the direction means
    // little.
    float yaw = 0;
    // a hit from a point that is no number counts as straight ahead, like one from close by
    if(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && sqrtf(vecdot(d, d)) >= 4)
    {
        float pitch = 0;
        dirtoyawpitch(d, yaw, pitch);
        yaw -= camerabody->yaw;
        if(!std::isfinite(yaw))
            yaw = 0;
    }
    if(yaw >= 360)
        yaw = fmodf(yaw, 360);
    else if(yaw < 0)
        yaw = 360 - fmodf(-yaw, 360);
    // Adding half a sector centres each one on its direction, and the modulo wraps the last half
    // back to sector 0: yaw 350 gives 372, then 12, so sector 0; yaw 30 gives 52, so sector 1.
    const int sector = (int(yaw + 22.5f) % 360) / 45;
    // Small hits are raised to damagecompassmin, and damagecompassmax is the damage that fills a
    // sector in one go. The sum is capped at 1 below.
    const float amount = float(damage > damagecompassmin ? damage : damagecompassmin) / float(damagecompassmax);
    const float v = damagedirs[sector] + amount;
    damagedirs[sector] = v < 1 ? v : 1;
}

// Drawing also does the fading, by framemillis per call, so it has to run once per frame; a sector
// keeps its value while the compass is not drawn. Only the blend function is set here, so the
// caller must have enabled blending.
void drawdamagecompass(int w, int h)
{
    const int m = w < h ? w : h;
    const float size = float(m) * float(damagecompasssize) / 100.0f * 0.5f;
    bool started = false;
    for(int i = 0; i < 8; i++)
    {
        const float v = damagedirs[i];
        if(v <= 0)
            continue;
        if(!started)
        {
            started = true;
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glColor4f(1, 0, 0, float(damagecompassalpha) / 100.0f);
        }
        // drawn on a logarithmic measure so that small hits still show
        const float s = logf(31 * v + 1) / logf(32);
        glPushMatrix();
        glTranslatef(float(w / 2), float(h / 2), 0);
        glRotatef(float(i * 45), 0, 0, 1);
        // After the rotation, moves out from the screen centre along the sector's direction. The
        // triangle's tip lies at the local origin and its base at y = 1, so in a projection with y
        // downwards it points outwards.
        glTranslatef(0, -size * 0.5f - float(m) * 0.25f, 0);
        glScalef(size * s, size * s, 0);
        glBegin(GL_TRIANGLES);
        glVertex2f(1, 1);
        glVertex2f(-1, 1);
        glVertex2f(0, 0);
        glEnd();
        glPopMatrix();
        immediatevertcount += 3;
        // The fade is linear in the drawn size s, so a full marker is gone after damagecompassfade
        // ms. The next line inverts the logarithm to store the value back: s = 1 gives (32 - 1) /
        // 31 = 1.
        const float e = s - float(framemillis) / float(damagecompassfade);
        damagedirs[i] = e > 0 ? (powf(32, e) - 1) / 31 : 0;
    }
}

// ---- damage flash -----------------------------------------------------------------------------

int32_t damageflashend = 0;
// Looked up at the first flash and then kept, so the entry must outlive every later flash.
static textureentry *damagetex = nullptr;

void adddamageflash(int damage)
{
    if(!damagescreen || appminimized)
        return;
    int d = damage > damagescreenmax ? damagescreenmax : damage;
    // Applied after the upper limit, so the minimum wins if the two settings cross.
    if(d < damagescreenmin)
        d = damagescreenmin;
    // A running flash is extended from its end rather than restarted: with the end at 1000, the
    // time at 900, a clamped damage of 10 and a factor of 7, the new end is 1070.
    const int64_t from = damageflashend > gamemillis ? damageflashend : gamemillis;
    const int64_t end = from + int64_t(d) * damagescreenfactor;
    // a flood of hits in one frame must not wrap the end round
    damageflashend = end > INT32_MAX ? INT32_MAX : int32_t(end);
}

void enddamageflash()
{
    damageflashend = 0;
}

float damageflashalpha()
{
    if(gamemillis >= damageflashend)
        return 0;
    float a = float(damagescreenalpha) / 100.0f;
    const int remaining = damageflashend - gamemillis;
    // Full opacity holds until the last damagescreenfade ms, then falls linearly to 0. At 50
    // percent with half the fade left, the result is 0.25.
    if(remaining < damagescreenfade)
        a *= float(remaining) / float(damagescreenfade);
    return a;
}

void drawdamagescreen(int w, int h)
{
    if(gamemillis >= damageflashend)
        return;
    applyshader(defaultshader);
    glEnable(GL_TEXTURE_2D);
    if(!damagetex)
        damagetex = findtexture("packages/hud/damage.png", 3, true, true);
    glBindTexture(GL_TEXTURE_2D, damagetex->id);
    // Premultiplied blending: the texture's colour is added as it is, so the fade has to scale
    // red, green and blue as well as alpha, which is why all four get a.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const float a = damageflashalpha();
    glColor4f(a, a, a, a);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(float(w), 0);
    glTexCoord2f(0, 1);
    glVertex2f(0, float(h));
    glTexCoord2f(1, 1);
    glVertex2f(float(w), float(h));
    glEnd();
    immediatevertcount += 4;
    glDisable(GL_TEXTURE_2D);
    // Leaves the untextured state behind, which the compass triangles need since they set neither
    // shader nor texture.
    applyshader(notextureshader);
}
