// Glare: the bright parts of the scene drawn into a small blurred target and added over the finished frame.
#include "engine/render/glare.h"

#include "engine/render/lightmaps.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/shader/shader.h"

static void glaresizechanged();

INTVARFP(glaresize, 6, 8, 10, glaresizechanged);
INTVARP(blurglare, 0, 4, 7);
INTVARP(blurglaresigma, 1, 50, 200);
INTVAR(debugglare, 0, 0, 1);
FLOATVARX(glarescale, IDF_PERSIST, 0, 1, 8, nullptr);

glaretarget glarebuffer;
bool glareview = false;

static void glaresizechanged()
{
    freeglare();
}

void (*glarescenepass)() = nullptr;

bool glaretarget::rendercontent()
{
    if(glarescenepass)
        glarescenepass();
    return true;
}

void freeglare()
{
    freeresources(glarebuffer);
}

void makeglare()
{
    if(!glare || !renderpath)
        return;
    updateoffscreen(glarebuffer, 1 << glaresize, 1 << glaresize, blurglare, blurglaresigma / 100.0f);
}

void blendglare()
{
    if(!glare || !renderpath)
        return;
    // nothing to add from a target that could not be made
    if(!glarebuffer.rendertexture || glarebuffer.incomplete)
        return;
    // a failed look-up is tried again at the next frame
    static shaderrecord *glareshader = nullptr;
    if(!glareshader)
        glareshader = findshader("glare");
    // without its shader the quad would add the raw texture over the frame
    if(!glareshader)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    applyshader(glareshader);
    glBindTexture(GL_TEXTURE_2D, glarebuffer.rendertexture);
    putlocalparam("glarescale", 2, 0, glarescale, glarescale, glarescale, 0);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex3f(-1, -1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, -1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-1, 1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, 0);
    glEnd();
    glDisable(GL_BLEND);
}

void showglaredebug()
{
    if(glare && glarebuffer.rendertexture)
        debugview(glarebuffer);
}
