// Tests of the GUI skin in a real GL window: a skin whose body patches each have their own colour, probed where a 2D GUI places them.
#include <GL/gl.h>
#include <SDL.h>
#include <memory>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/physics/physics.h"
#include "engine/render/projection.h"
#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/shell/video.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui_local.h"
#include "engine/ui/menus.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"
#include "tests/support/pictureprobe.h"

namespace
{

const int W = 640, H = 480;

void patchcolour(int i, int &r, int &g, int &b)
{
    r = (i * 53 + 40) % 256;
    g = (i * 97 + 80) % 256;
    b = (i * 31 + 120) % 256;
}

bool writeppm(const std::string &path, int w, int h, const std::vector<unsigned char> &rgb)
{
    FILE *f = fopen(path.c_str(), "wb");
    if(!f)
        return false;
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    fwrite(rgb.data(), 1, rgb.size(), f);
    fclose(f);
    return true;
}

struct skinsource : guicallback
{
    bool flat = true;
    guiinstance *last = nullptr;
    void build(guibuilder &g, bool) override
    {
        last = static_cast<guiinstance *>(&g);
        g.start(0, 1, nullptr, true);
        // 400 x 400 units of body
        g.strut(20);
        g.space(10);
        g.finish();
    }
};

skinsource source;
float anchor[3] = {0, 0, 0};

void queueskinsource()
{
    addgui(source, anchor, source.flat ? addguiforce2d : 0);
}

// A window of the test's own with a depth buffer, for the 3D GUI.
struct depthwindow
{
    std::unique_ptr<virtualdisplay> display;
    SDL_Surface *screen = nullptr;
    std::string failure;
    void open()
    {
        display = std::make_unique<virtualdisplay>("640x480x24");
        if(!display->running())
        {
            failure = "no virtual display: " + display->failure;
            return;
        }
        if(SDL_Init(SDL_INIT_VIDEO) != 0)
        {
            failure = std::string("SDL video did not start: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        screen = SDL_SetVideoMode(W, H, 0, SDL_OPENGL);
        if(!screen)
            failure = std::string("no GL window: ") + SDL_GetError();
        else
            detectglcaps();
    }
};

depthwindow &window()
{
    // SDL is not shut down, so that the GL driver stays loaded for the leak check
    static depthwindow w;
    static bool opened = (w.open(), true);
    (void)opened;
    return w;
}

// The back buffer as a PPM file.
std::string grab(const scratchdir &dir, const char *name)
{
    std::vector<unsigned char> pixels(size_t(W) * H * 3), flipped(pixels.size());
    glFinish();
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    for(int y = 0; y < H; y++)
        memcpy(&flipped[size_t(y) * W * 3], &pixels[size_t(H - 1 - y) * W * 3], size_t(W) * 3);
    const std::string shot = dir.file(name);
    EXPECT_TRUE(writeppm(shot, W, H, flipped));
    return shot;
}

// The bounding box of the pixels of one colour inside a region: "WxH+X+Y".
std::string colourbox(const std::string &shot, int x, int y, int w, int h, const char *colour)
{
    std::string out;
    const std::string command = "convert " + shellquote(shot) + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                                std::to_string(x) + "+" + std::to_string(y) + " +repage -fuzz 1% -fill black +opaque '" + colour +
                                "' -format '%@' info:";
    return runcommand(command, out) ? out : "";
}

TEST(GuiSkin, BodyPatchesWhereTheLayoutPlacesThemAndNoGuiLeavesTheState)
{
    if(!window().screen)
        FAIL() << window().failure;
    scratchdir dir;
    // the test skin: patches 0-9 filled with their own colours
    std::vector<unsigned char> skin(256 * 128 * 3, 0);
    for(int i = 0; i < 10; i++)
    {
        const skinpatch &p = skinpatches[i];
        int r = 0, g = 0, b = 0;
        patchcolour(i, r, g, b);
        for(int y = skiny[p.top]; y < skiny[p.bottom]; y++)
            for(int x = skinx[p.left]; x < skinx[p.right]; x++)
            {
                unsigned char *px = &skin[(size_t(y) * 256 + x) * 3];
                px[0] = (unsigned char)r;
                px[1] = (unsigned char)g;
                px[2] = (unsigned char)b;
            }
    }
    ASSERT_TRUE(writeppm(dir.file("skin.ppm"), 256, 128, skin));
    ASSERT_TRUE(runsilently("mkdir -p " + shellquote(dir.file("data")) + " && convert " + shellquote(dir.file("skin.ppm")) + " " +
                            shellquote(dir.file("data/guiskin.png"))));
    {
        workingdirectory place(PROJECT_SOURCE_DIR);
        texturesready = true;
        ASSERT_TRUE(loadfallbacktexture());
        ASSERT_TRUE(runcfgfile("data/font.cfg", true));
        ASSERT_TRUE(selectfont("default"));
    }
    workingdirectory place(dir.file(""));
    // a pass without GUIs leaves blending and depth state as they were
    for(bool on : {true, false})
    {
        if(on)
        {
            glEnable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_GEQUAL);
        }
        else
        {
            glDisable(GL_BLEND);
            glDisable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
        }
        rendergui();
        GLint func = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &func);
        EXPECT_EQ(glIsEnabled(GL_BLEND), on ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), on ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(func, on ? GL_GEQUAL : GL_LESS);
    }
    scr_w = W;
    scr_h = H;
    guifadein = 0;
    realmillis = 100000;
    extraguis = queueskinsource;
    glViewport(0, 0, W, H);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    rendergui();
    extraguis = nullptr;
    ASSERT_NE(source.last, nullptr);
    const std::string shot = grab(dir, "gui.ppm");

    // patch centres in GUI units for a body of 400 x 400: the corners keep
    // their size, the edges stretch over the body, the tab bar runs above it
    const struct
    {
        int patch;
        float x, y;
    } probes[] = {
        {0, -224, -444}, {1, 0, -416}, {2, 262, -444}, {3, -224, -200}, {4, 0, -200},
        {5, 262, -200},  {6, -224, 26}, {7, 0, 26},    {8, 262, 26},    {9, 0, -460},
    };
    const guiinstance &g = *source.last;
    for(const auto &p : probes)
    {
        const int sx = int((g.guipos[0] + p.x * g.drawscale[0]) * W), sy = int((g.guipos[1] + p.y * g.drawscale[1]) * H);
        int r = 0, gg = 0, b = 0, er = 0, eg = 0, eb = 0;
        ASSERT_TRUE(regionprobe(shot, false, sx - 2, sy - 2, 4, 4, r, gg, b));
        patchcolour(p.patch, er, eg, eb);
        // drawn at the skin's alpha over black
        EXPECT_NEAR(r, er * 0.8f, 6) << "patch " << p.patch;
        EXPECT_NEAR(gg, eg * 0.8f, 6) << "patch " << p.patch;
        EXPECT_NEAR(b, eb * 0.8f, 6) << "patch " << p.patch;
    }

    // The same GUI standing in the world, 600 units ahead, half of it behind
    // a wall nearer to the camera: the hidden half shows faintly.
    dynent viewer;
    viewer.origin[2] = 10;
    camerabody = &viewer;
    camdir[0] = camdir[2] = 0;
    camdir[1] = 1;
    anchor[1] = 600;
    anchor[2] = -150;
    source.flat = false;
    // the main menu would make every GUI 2D
    mainmenu = 0;
    setperspective(60, float(W) / float(H), 4096, false, false, false, 1);
    setviewtransform();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glVertex3f(-1000, 300, -1000);
    glVertex3f(0, 300, -1000);
    glVertex3f(0, 300, 1000);
    glVertex3f(-1000, 300, 1000);
    glEnd();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    extraguis = queueskinsource;
    rendergui();
    extraguis = nullptr;
    camerabody = nullptr;
    const std::string world = grab(dir, "world.ppm");
    // the body's middle (0, -200 in GUI units) stands 200 - 150 - 10 units above the eye
    const int cy = int(float(H) / 2 - (40.0f / 600.0f) / tanf(30.0f * 3.14159265f / 180) * float(H) / 2);
    int r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0, er = 0, eg = 0, eb = 0;
    ASSERT_TRUE(regionprobe(world, false, W / 2 - 82, cy - 2, 4, 4, r1, g1, b1));
    ASSERT_TRUE(regionprobe(world, false, W / 2 + 78, cy - 2, 4, 4, r2, g2, b2));
    patchcolour(4, er, eg, eb);
    // world x below 0 is seen on the right
    EXPECT_NEAR(r1, er * 0.8f, 8);
    EXPECT_NEAR(b1, eb * 0.8f, 8);
    EXPECT_NEAR(r2, er * 0.4f, 8);
    EXPECT_NEAR(b2, eb * 0.4f, 8);
}

struct elementsource : guicallback
{
    guiinstance *last = nullptr;
    void build(guibuilder &g, bool) override
    {
        last = static_cast<guiinstance *>(&g);
        g.start(0, 1, nullptr, true);
        g.strut(20);
        g.title("Title", 0xFFFF00, nullptr);
        g.button("Press", 0xFFFFFF, nullptr);
        g.finish();
    }
};

elementsource elements;

void queueelements()
{
    addgui(elements, anchor, addguiforce2d);
}

TEST(GuiSkin, HoveredButtonsTurnRedAndTitlesAreCentred)
{
    if(!window().screen)
        FAIL() << window().failure;
    scratchdir dir;
    workingdirectory place(PROJECT_SOURCE_DIR);
    texturesready = true;
    ASSERT_TRUE(loadfallbacktexture());
    ASSERT_TRUE(runcfgfile("data/font.cfg", true));
    ASSERT_TRUE(selectfont("default"));
    scr_w = W;
    scr_h = H;
    guifadein = 0;
    realmillis = 100000;
    extraguis = queueelements;
    glViewport(0, 0, W, H);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    resetguicursor();
    rendergui();
    ASSERT_NE(elements.last, nullptr);
    const guiinstance &g = *elements.last;
    const int s = curfont->scale;
    auto screenx = [&](float x) { return int((g.guipos[0] + x * g.drawscale[0]) * W); };
    auto screeny = [&](float y) { return int((g.guipos[1] + y * g.drawscale[1]) * H); };
    // the button's line, second under the title
    const int top = screeny(-192 + s), bottom = screeny(-192 + 2 * s);
    const int left = screenx(-200), right = screenx(200);
    for(bool hovered : {false, true})
    {
        guicursor[0] = hovered ? g.guipos[0] : 0.01f;
        guicursor[1] = (g.guipos[1] + (-192 + 1.5f * s) * g.drawscale[1]);
        glClear(GL_COLOR_BUFFER_BIT);
        rendergui();
        glClear(GL_COLOR_BUFFER_BIT);
        rendergui();
        const std::string shot = grab(dir, "elements.ppm");
        const std::string red = colourbox(shot, left, top, right - left, bottom - top, "#FF0000");
        const std::string white = colourbox(shot, left, top, right - left, bottom - top, "#FFFFFF");
        // a box of 0x0 means no pixel of that colour
        EXPECT_EQ(red.rfind("0x0", 0) != 0, hovered) << red;
        EXPECT_EQ(white.rfind("0x0", 0) != 0, !hovered) << white;
        if(!hovered)
        {
            // the title's ink is centred on the body's centre line
            const std::string box = colourbox(shot, left, screeny(-192), right - left, top - screeny(-192), "#FFFF00");
            int bw = 0, bh = 0, bx = 0, by = 0;
            ASSERT_EQ(sscanf(box.c_str(), "%dx%d+%d+%d", &bw, &bh, &bx, &by), 4) << box;
            EXPECT_NEAR(left + bx + bw / 2.0f, screenx(0), 3);
        }
    }
    extraguis = nullptr;
}

} // namespace
