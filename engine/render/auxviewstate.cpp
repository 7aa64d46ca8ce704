// The auxiliary views' shared part: the model preview, the game's bodies in any view and as shadow-map casters, the camera bodies' copies and the saved GL fog.
#include "engine/render/auxviewstate.h"

#include <GL/gl.h>

#include "engine/gameseam.h"
#include "engine/physics/physics.h"
#include "engine/render/framestate.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/shadowmap.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/shader.h"

// Sections: view state; saved fog; bodies; model preview.

// ---- view state: true only while a preview is open --------------------------------------------

bool modelpreviewing = false;

// The preview's camera body, kept for the program.
static dynent previewcamera;
// What an open preview put aside.
static dynent *previewsavedcamera = nullptr;
static GLfloat previewfog[6] = {0, 0, 0, 0, 0, 0};
static bool previewsavedoffscreen = false;
// the frame's view record, which the preview's matrices overwrite
static viewstate previewsavedview = {};

// ---- saved fog ------------------------------------------------------------------------------------

savedfog savefog()
{
    savedfog f;
    glGetFloatv(GL_FOG_START, &f.start);
    glGetFloatv(GL_FOG_END, &f.end);
    glGetFloatv(GL_FOG_COLOR, f.colour);
    return f;
}

void restorefog(const savedfog &f)
{
    glFogf(GL_FOG_START, f.start);
    glFogf(GL_FOG_END, f.end);
    glFogfv(GL_FOG_COLOR, f.colour);
}

void setfog(float start, float end, float r, float g, float b)
{
    const GLfloat c[4] = {r, g, b, 1};
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
    glFogfv(GL_FOG_COLOR, c);
}

void setmapfog(float r, float g, float b)
{
    setfog(float((fog + 64) / 8), float(fog), r, g, b);
}

// ---- bodies ----------------------------------------------------------------------------------

void drawbodies(bool mainview)
{
    noteframestep("drawgameworld");
    drawgameworld(mainview);
    if(!shadowmapping)
        bodiesdrawn = true;
}

void drawshadowmapmodels(bool mainview)
{
    drawbodies(mainview);
}

void takephysics(dynent &camera, const dynent *from)
{
    if(from && from != &camera)
        camera = *from;
    camera.ragdoll = nullptr;
    camera.query = nullptr;
    camera.occlusionstate = 0;
    resetmotion(&camera);
    camera.bodytype = bodycamera;
}

// ---- model preview -------------------------------------------------------------------------------

void openmodelpreview(bool clearcolour)
{
    modelpreviewing = true;
    auxview = true;
    // loading screens keep off the GUI's preview as off every other such view
    previewsavedoffscreen = offscreenview;
    offscreenview = true;
    previewsavedcamera = camerabody;
    takephysics(previewcamera, camerabody);
    previewcamera.origin[0] = previewcamera.origin[1] = previewcamera.origin[2] = 0;
    previewcamera.yaw = previewcamera.pitch = previewcamera.roll = 0;
    camerabody = &previewcamera;

    glGetFloatv(GL_FOG_START, &previewfog[0]);
    glGetFloatv(GL_FOG_END, &previewfog[1]);
    glGetFloatv(GL_FOG_COLOR, &previewfog[2]);
    setfog(0, 1000000, 0, 0, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_DEPTH_BUFFER_BIT | (clearcolour ? GL_COLOR_BUFFER_BIT : 0));

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glFrustum(-nearplane, nearplane, -nearplane, nearplane, nearplane, 1024);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    previewsavedview = view;
    setviewtransform();
    readmatrices();
    setenvmatrix();

    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
}

void closemodelpreview()
{
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    applyshader(defaultshader);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glFogf(GL_FOG_START, previewfog[0]);
    glFogf(GL_FOG_END, previewfog[1]);
    glFogfv(GL_FOG_COLOR, &previewfog[2]);
    glClearColor(previewfog[2], previewfog[3], previewfog[4], previewfog[5]);
    view = previewsavedview;
    modelpreviewing = false;
    auxview = false;
    offscreenview = previewsavedoffscreen;
    camerabody = previewsavedcamera;
}
