// One radar HUD pass for 64 players and 100 bases, its layout alone and with its drawing (GL calls counted by stubs), beside a plain loop doing the same turns and clamps.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <cmath>

#include "base/random.h"
#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "game/captureview.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/radar.h"

// The drawing's GL calls land in these counting stubs instead of the
// driver: the program defines them, so the linked game code calls them.
static long glcalls = 0;
extern "C" {
void glBegin(GLenum) { glcalls++; }
void glEnd() { glcalls++; }
void glVertex2f(GLfloat, GLfloat) { glcalls++; }
void glTexCoord2f(GLfloat, GLfloat) { glcalls++; }
void glColor4f(GLfloat, GLfloat, GLfloat, GLfloat) { glcalls++; }
void glBindTexture(GLenum, GLuint) { glcalls++; }
void glEnable(GLenum) { glcalls++; }
void glDisable(GLenum) { glcalls++; }
void glBlendFunc(GLenum, GLenum) { glcalls++; }
void glMatrixMode(GLenum) { glcalls++; }
void glPushMatrix() { glcalls++; }
void glPopMatrix() { glcalls++; }
void glLoadIdentity() { glcalls++; }
void glOrtho(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) { glcalls++; }
void glScalef(GLfloat, GLfloat, GLfloat) { glcalls++; }
void glTranslatef(GLfloat, GLfloat, GLfloat) { glcalls++; }
}

namespace
{

void setupscene()
{
    static bool done = false;
    if(done)
        return;
    done = true;
    setupgameclient();
    camerabody = player;
    player->yaw = 33;
    player->origin[0] = player->origin[1] = 1000;
    copytext(player->team, "good");
    minimapradius[0] = minimapradius[1] = 1500;
    gamemode = 9;
    for(int i = 0; i < 63; i++)
    {
        gameplayer *d = ensureplayer(i + 1);
        copytext(d->team, i % 2 ? "good" : "evil");
        d->lifestate = i % 5 ? lifealive : lifedead;
        d->origin[0] = float(mtnext() % 4000);
        d->origin[1] = float(mtnext() % 4000);
        d->yaw = float(mtnext() % 360);
    }
    for(int i = 0; i < 100; i++)
    {
        capturebase *b = dynarrayaddzero(capturemodeview.bases);
        b->ammotype = 1 + i % 6;
        b->position[0] = float(mtnext() % 4000);
        b->position[1] = float(mtnext() % 4000);
        copytext(b->owner, i % 3 == 0 ? "" : i % 3 == 1 ? "good" : "evil");
        if(i % 7 == 0)
            copytext(b->enemy, "evil");
    }
}

void radarlayout(benchmark::State &state)
{
    setupscene();
    dynarray<radaritem> items;
    for(auto _ : state)
    {
        dynarrayshrink(items, 0);
        capturelayer(capturemodeview, player, 2400, items);
        teammatelayer(player, 2400, items);
        benchmark::DoNotOptimize(items.buf);
    }
    dynarrayfree(items);
}
BENCHMARK(radarlayout);

// The layout and its drawing, as the mode view's HUD pass runs them.
void radarpass(benchmark::State &state)
{
    setupscene();
    dynarray<radaritem> items;
    glcalls = 0;
    for(auto _ : state)
    {
        dynarrayshrink(items, 0);
        capturelayer(capturemodeview, player, 2400, items);
        teammatelayer(player, 2400, items);
        drawradar(player, 2400, 1800, items, 0, false);
    }
    state.counters["glcalls"] = benchmark::Counter(double(glcalls), benchmark::Counter::kAvgIterations);
    dynarrayfree(items);
}
BENCHMARK(radarpass);

// The same offsets, clamps and turns without the layout's bookkeeping.
void plainloop(benchmark::State &state)
{
    setupscene();
    const float range = radarrange();
    for(auto _ : state)
    {
        float sum = 0;
        const float s = sinf(-player->yaw * float(M_PI) / 180), c = cosf(-player->yaw * float(M_PI) / 180);
        auto turn = [&](const float *o, float clamp) {
            float ox = (player->origin[0] - o[0]) / range, oy = (player->origin[1] - o[1]) / range;
            const float len = sqrtf(ox * ox + oy * oy);
            if(len >= clamp)
            {
                ox *= clamp / len;
                oy *= clamp / len;
            }
            sum += c * ox - s * oy + c * oy + s * ox;
        };
        for(const capturebase &b : capturemodeview.bases)
            turn(b.position, 0.9f);
        for(const gameplayer *d : players)
            if(d != player)
                turn(d->origin, 0.9f);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(plainloop);

} // namespace
