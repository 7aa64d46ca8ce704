// The edit cursor drawn in a GL window: the cursor face, the selection box and the origin marker where the projection puts them, and the line loops of a box frame.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <vector>

#include "engine/edit/edit.h"
#include "engine/edit/entedit.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "tests/support/glwindow.h"
#include "tests/support/worldgen.h"

namespace
{

// the shared test window's size
const int SIZE = 64;

class EditDraw : public ::testing::Test
{
protected:
    double model[16], proj[16];
    int viewport[4];
    std::vector<unsigned char> pixels;

    void SetUp() override
    {
        resetworld(10);
        editmodeon = true;
        entediting = 0;
        cancelsel();
    }
    void TearDown() override
    {
        cancelsel();
        editmodeon = false;
    }
    // A view from eye towards target, cleared to black.
    void look(const float *eye, const float *target)
    {
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(90, 1, 1, 4000);
        // the renderer keeps the view's projection for its depth offsets
        glGetFloatv(GL_PROJECTION_MATRIX, view.projmatrix);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(eye[0], eye[1], eye[2], target[0], target[1], target[2], 0, 1, 0);
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        float dir[3], len = 0;
        for(int k = 0; k < 3; k++)
        {
            localplayer->origin[k] = eye[k];
            dir[k] = target[k] - eye[k];
            len += dir[k] * dir[k];
        }
        for(int k = 0; k < 3; k++)
            camdir[k] = dir[k] / std::sqrt(len);
    }
    void readback()
    {
        glFinish();
        pixels.assign(SIZE * SIZE * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    // Whether a pixel within two of where the world point projects has the colour.
    bool colourat(double x, double y, double z, int r, int g, int b)
    {
        double wx = 0, wy = 0, wz = 0;
        if(!gluProject(x, y, z, model, proj, viewport, &wx, &wy, &wz))
            return false;
        const int px = int(std::floor(wx)), py = int(std::floor(wy));
        for(int dy = -2; dy <= 2; dy++)
            for(int dx = -2; dx <= 2; dx++)
            {
                const int qx = px + dx, qy = py + dy;
                if(qx < 0 || qy < 0 || qx >= SIZE || qy >= SIZE)
                    continue;
                const unsigned char *p = &pixels[3 * (qy * SIZE + qx)];
                if(p[0] == r && p[1] == g && p[2] == b)
                    return true;
            }
        return false;
    }
};

TEST_F(EditDraw, CursorFaceBoxAndOriginMarkerWhereTheProjectionPutsThem)
{
    REQUIRE_GLWINDOW();
    // looking straight down on the top of the solid half
    const float eye[3] = {292, 292, 560}, target[3] = {292, 292.01f, 0};
    look(eye, target);
    draweditcursor();
    readback();
    // the cursor cell is (288, 288, 504): the midpoints of edges of its top face
    EXPECT_EQ(cursorface, 5);
    EXPECT_TRUE(colourat(292, 296, 512, 120, 120, 120));
    EXPECT_TRUE(colourat(296, 292, 512, 120, 120, 120));

    // an active box off to the side: its frame and the marker at its origin
    editsel.origin[0] = 272;
    editsel.origin[1] = 272;
    editsel.origin[2] = 496;
    editsel.size[0] = 4;
    editsel.size[1] = 2;
    editsel.size[2] = 2;
    editsel.grid = 8;
    editsel.orient = 5;
    editsel.cxs = 8;
    editsel.cys = 4;
    selactive = true;
    look(eye, target);
    draweditcursor();
    readback();
    // the frame: the middle of a vertical edge and of a bottom edge; each
    // edge belongs to two of the six loops, so its blue is added twice
    EXPECT_TRUE(colourat(304, 288, 504, 0, 0, 240));
    EXPECT_TRUE(colourat(288, 272, 496, 0, 0, 240));
    // the marker, a 2-unit cube around the origin, its red added twice
    EXPECT_TRUE(colourat(272, 272, 496, 255, 0, 0) || colourat(272, 272, 496, 255, 0, 240));
    // the cursor face still follows the cell under the view
    EXPECT_TRUE(colourat(292, 296, 512, 120, 120, 120));
}

TEST_F(EditDraw, ABoxFrameIsSixLineLoops)
{
    REQUIRE_GLWINDOW();
    const float eye[3] = {0, 0, 100}, target[3] = {0, 0.01f, 0};
    look(eye, target);
    std::vector<GLfloat> feedback(4096);
    glFeedbackBuffer(GLsizei(feedback.size()), GL_2D, feedback.data());
    glRenderMode(GL_FEEDBACK);
    const float corner[3] = {-10, -10, -10}, size[3] = {2, 2, 2};
    drawboxframe(corner, size, 10);
    const int n = glRenderMode(GL_RENDER);
    ASSERT_GT(n, 0);
    // a loop's segments run on end to end until one ends where the loop began
    int loops = 0, segments = 0;
    float start[2] = {0, 0};
    bool open = false;
    for(int i = 0; i + 4 < n && (int(feedback[i]) == GL_LINE_TOKEN || int(feedback[i]) == GL_LINE_RESET_TOKEN); i += 5)
    {
        segments++;
        if(!open)
        {
            start[0] = feedback[i + 1];
            start[1] = feedback[i + 2];
            open = true;
        }
        if(std::fabs(feedback[i + 3] - start[0]) < 0.01f && std::fabs(feedback[i + 4] - start[1]) < 0.01f)
        {
            loops++;
            open = false;
        }
    }
    EXPECT_EQ(loops, 6);
    EXPECT_EQ(segments, 24);
}

} // namespace
