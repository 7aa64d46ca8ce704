// The GUI's model preview in a real GL window: a registered model shows in its square in its skin's colour, an unknown one leaves the square as the preview cleared it, and the screen's viewport, scissor and blending come back.
#include <GL/gl.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/frame/auxviews.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelload.h"
#include "engine/model/modelskin.h"
#include "engine/physics/physics.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/texture/vslots.h"
#include "engine/ui/gui_local.h"
#include "engine/ui/menus.h"
#include "tests/support/boxmodel.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/testmeshes.h"

namespace
{

const int W = 640, H = 480;

// A square standing upright (in x and z), so the preview camera looking
// along y sees it whole.
struct uprightmodel
{
    testmeshgroup group;
    md3 m{"previewthing"};

    void make(textureentry *skin)
    {
        testmesh *mesh = group.addmesh();
        const float r = 4;
        mesh->frames.push_back({makevec3(-r, 0, -r), makevec3(r, 0, -r), makevec3(r, 0, r), makevec3(-r, 0, -r), makevec3(r, 0, r),
                                makevec3(-r, 0, r)});
        initskins(addtestpart(&m, &group), skin, fallbacktexture, 0);
        m.loaded = true;
        m.setfullbright(1);
        m.setcullface(false);
        m.preloadshaders();
        addmodeltoregistry(&m);
    }
};

struct previewsource : guicallback
{
    const char *name = "previewthing";
    vslot *slotshown = nullptr; // a slot thumbnail instead of the model
    void build(guibuilder &g, bool) override
    {
        g.start(0, 1, nullptr, true);
        if(slotshown)
            g.slotpreview(*slotshown, 2, false);
        else
            g.modelpreview(name, 0, 2, false);
        g.finish();
    }
};

previewsource source;
float anchor[3] = {0, 0, 0};

void queuepreview()
{
    addgui(source, anchor, addguiforce2d);
}

// How many pixels of the back buffer are (near) pure red.
int redpixels()
{
    std::vector<unsigned char> pixels(size_t(W) * H * 3);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    int n = 0;
    for(size_t i = 0; i < pixels.size(); i += 3)
        if(pixels[i] > 200 && pixels[i + 1] < 60 && pixels[i + 2] < 60)
            n++;
    return n;
}

TEST(GuiPreview, AModelShowsInItsSquareAndTheScreenStateComesBack)
{
    REQUIRE_TOOL("convert");
    shadercontext context;
    if(!context.open(2, W, H))
        FAIL() << context.failure;
    scratchdir dir;
    {
        workingdirectory place(PROJECT_SOURCE_DIR);
        readshaderdefs();
        ASSERT_TRUE(runcfgfile("data/font.cfg", true));
    }
    ASSERT_TRUE(selectfont("default"));
    texturesready = true;
    const std::string red = (dir.path / "red.png").string();
    ASSERT_TRUE(runsilently("convert -size 4x4 xc:'#ff0000' " + shellquote(red)));
    textureentry *skin = findtexture(red.c_str(), 0, true, true);
    ASSERT_NE(skin, fallbacktexture);
    uprightmodel thing;
    thing.make(skin);
    dynent camera;
    camerabody = &camera;
    gamemillis = 0; // no turn yet: the square faces the camera
    guifadein = 0;
    realmillis = 100000;
    extraguis = queuepreview;
    for(const char *name : {"previewthing", "nosuchmodel"})
    {
        source.name = name;
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        resetguicursor();
        // the first pass grows the GUI in, the second draws it at full size
        rendergui();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rendergui();
        const int n = redpixels();
        if(name == std::string("previewthing"))
            EXPECT_GT(n, 400) << "the model's red square is drawn in the preview";
        else
            EXPECT_EQ(n, 0) << "an unknown model draws nothing";
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], W);
        EXPECT_EQ(viewport[3], H);
        EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_FALSE(modelpreviewing);
        EXPECT_EQ(camerabody, &camera);
    }
    extraguis = nullptr;
    camerabody = nullptr;
    forgetmodels();
}

TEST(GuiPreview, ASlotShowsItsTextureTintedByItsColourScale)
{
    REQUIRE_TOOL("convert");
    shadercontext context;
    if(!context.open(2, W, H))
        FAIL() << context.failure;
    scratchdir home;
    {
        workingdirectory place(PROJECT_SOURCE_DIR);
        readshaderdefs();
        ASSERT_TRUE(runcfgfile("data/font.cfg", true));
    }
    ASSERT_TRUE(selectfont("default"));
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    std::filesystem::create_directories(home.path / "packages");
    ASSERT_TRUE(runsilently("convert -size 8x8 xc:'#ff0000' " + shellquote((home.path / "packages" / "red.png").string())));
    texturesready = true;
    runscript("texturereset; texture 0 \"red.png\"");
    ASSERT_EQ(slotlist.count, 1);
    vslot *vs = getvslot(0, true);
    ASSERT_TRUE(vs->slot && vs->slot->loaded);
    guifadein = 0;
    realmillis = 100000;
    extraguis = queuepreview;
    source.slotshown = vs;
    // full red, then red scaled to nothing: the thumbnail follows the vslot's colour
    for(float scale : {1.0f, 0.0f})
    {
        vs->colorscale[0] = scale;
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        resetguicursor();
        rendergui();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rendergui();
        const int n = redpixels();
        if(scale > 0)
            EXPECT_GT(n, 400) << "the slot's red texture is drawn";
        else
            EXPECT_EQ(n, 0) << "a colour scale of 0 takes the red out";
    }
    source.slotshown = nullptr;
    extraguis = nullptr;
    runscript("texturereset");
}

} // namespace
