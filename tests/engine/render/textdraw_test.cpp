// Tests of drawn text in a real GL window: the drawn box against the measured one, and the colours of the colour codes.
#include <GL/gl.h>
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/clock.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"
#include "tests/support/pictureprobe.h"

namespace
{

const int W = 480, H = 240;

class DrawnText : public ::testing::Test
{
protected:
    static glwindow &window()
    {
        static glwindow w;
        static bool opened = w.open(W, H);
        (void)opened;
        return w;
    }
    void SetUp() override
    {
        if(!window().screen)
            FAIL() << window().failure;
        workingdirectory place(PROJECT_SOURCE_DIR);
        texturesready = true;
        ASSERT_TRUE(loadfallbacktexture());
        ASSERT_TRUE(runcfgfile("data/font.cfg", true));
        ASSERT_TRUE(selectfont("default"));
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, W, H, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // The back buffer as a PPM file (top row first).
    std::string grab(const char *name)
    {
        std::vector<unsigned char> pixels(size_t(W) * H * 3);
        glFinish();
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        const std::string path = dir.file(name);
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if(!f)
            return path;
        fprintf(f, "P6\n%d %d\n255\n", W, H);
        for(int y = H - 1; y >= 0; y--)
            fwrite(&pixels[size_t(y) * W * 3], 1, size_t(W) * 3, f);
        fclose(f);
        return path;
    }
    scratchdir dir;
};

TEST_F(DrawnText, TrimmedBoxMatchesTheMeasuredBox)
{
    const char *texts[] = {"|Hello, world|", "|gjpqy|", "|a\tb|"};
    for(const char *text : texts)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        painttext(text, 20, 30, 255, 255, 255, 255, -1, -1);
        const std::string shot = grab("box.ppm");
        std::string box;
        ASSERT_TRUE(runcommand("convert " + shellquote(shot) + " -format '%@' info:", box));
        int w = 0, h = 0, x = 0, y = 0;
        ASSERT_EQ(sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << box;
        float mw = 0, mh = 0;
        measuretextbox(text, mw, mh, -1);
        EXPECT_NEAR(x, 20, 1) << text;
        EXPECT_NEAR(y, 30, 1) << text;
        EXPECT_NEAR(w, mw, 1) << text;
        EXPECT_NEAR(h, mh, 1) << text;
    }
}

TEST_F(DrawnText, ColourCodesShowTheirColours)
{
    // red, saved, yellow, restored: red again
    const char *text = "\f3red\fs\f2yellow\frred";
    painttext(text, 10, 10, 255, 255, 255, 255, -1, -1);
    // the same text in the given colour when codes are off
    painttext(text, 10, 100, 0, 255, 0, -255, -1, -1);
    const std::string shot = grab("colours.ppm");
    const int redw = int(measuretext("red")), yelloww = int(measuretext("yellow"));
    const struct
    {
        int x, y, w, r, g, b;
    } probes[] = {
        {10, 10, redw, 255, 64, 64},
        {10 + redw, 10, yelloww, 255, 192, 64},
        {10 + redw + yelloww, 10, redw, 255, 64, 64},
        {10, 100, redw + yelloww + redw, 0, 255, 0},
    };
    for(const auto &p : probes)
    {
        int r = 0, g = 0, b = 0;
        ASSERT_TRUE(regionprobe(shot, true, p.x, p.y, p.w, 40, r, g, b));
        EXPECT_NEAR(r, p.r, 2) << p.x << "," << p.y;
        EXPECT_NEAR(g, p.g, 2) << p.x << "," << p.y;
        EXPECT_NEAR(b, p.b, 2) << p.x << "," << p.y;
    }
}

TEST_F(DrawnText, CaretOnAWrappedWordStartsTheNewLine)
{
    const int s = curfont->scale;
    // "aaaa bbbb" wrapped so that "bbbb" moves down; the caret before it
    const char *text = "aaaa bbbb";
    const int wrap = int(measuretext("aaaa b"));
    realmillis = 250;
    painttext(text, 10, 10, 255, 255, 255, 255, 5, wrap);
    realmillis = 1;
    const std::string shot = grab("caret.ppm");
    float x = 0, y = 0;
    textcaretpos(text, 5, x, y, wrap);
    EXPECT_EQ(y, 0);
    // the caret ('_', its bar 32..36 below the line top, under the letters)
    // is drawn at the start of the second line
    int r = 0, g = 0, b = 0;
    ASSERT_TRUE(regionprobe(shot, true, 10, 10 + s + 32, 4, 4, r, g, b));
    EXPECT_GT(r, 200);
    // and not at the end of the first line
    ASSERT_TRUE(regionprobe(shot, true, 10 + int(x) + 2, 10 + 32, 10, 4, r, g, b));
    EXPECT_LT(r, 50);
}

TEST_F(DrawnText, SavesAndRestoresBeyondTheStack)
{
    // red, eleven saves, yellow, eleven restores: the bottom entry (red) again
    std::string text = "\f3a";
    for(int i = 0; i < 11; i++)
        text += "\fs";
    text += "\f2bb";
    for(int i = 0; i < 11; i++)
        text += "\fr";
    text += "cc";
    painttext(text.c_str(), 10, 10, 255, 255, 255, 255, -1, -1);
    const std::string shot = grab("stack.ppm");
    const int a = int(measuretext("a")), bb = int(measuretext("bb"));
    int r = 0, g = 0, b = 0;
    ASSERT_TRUE(regionprobe(shot, true, 10 + a + bb, 10, int(measuretext("cc")), 40, r, g, b));
    EXPECT_EQ(r, 255);
    EXPECT_NEAR(g, 64, 2);
}

TEST_F(DrawnText, AFontPageLostAtAResetDrawsTheFallback)
{
    // a font whose page is a copy that goes away before the reset
    const std::string page = dir.file("page.png");
    ASSERT_TRUE(runsilently("cp " + shellquote(std::string(PROJECT_SOURCE_DIR) + "/data/font.png") + " " + shellquote(page)));
    const std::string script = "font lost \"" + page + "\" 16 40; fontchar 0 0 20 28";
    runscript(script.c_str());
    ASSERT_TRUE(selectfont("lost"));
    ASSERT_EQ(curfont->textures.count, 1);
    ASSERT_NE(curfont->textures[0], fallbacktexture);
    unlink(page.c_str());
    // the project's pages load from the source tree again
    workingdirectory place(PROJECT_SOURCE_DIR);
    freetextures();
    reloadfonttextures();
    EXPECT_EQ(curfont->textures[0], fallbacktexture);
    EXPECT_NE(lastconsoleline().find("failed to reload font texture"), std::string::npos) << lastconsoleline();
    // the other fonts came back
    ASSERT_TRUE(selectfont("default"));
    EXPECT_NE(curfont->textures[0]->id, 0u);
    painttext("!", 0, 0, 255, 255, 255, 255, -1, -1);
    restorealltextures();
}

// The draws of the marked steps, run under apitrace by the test below.
// Disabled: only that test runs it, under the tracer.
TEST(DrawnTextTraceChild, DISABLED_Scenario)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    ASSERT_NE(SDL_SetVideoMode(64, 64, 0, SDL_OPENGL), nullptr) << SDL_GetError();
    detectglcaps();
    workingdirectory place(PROJECT_SOURCE_DIR);
    texturesready = true;
    ASSERT_TRUE(loadfallbacktexture());
    ASSERT_TRUE(runcfgfile("data/font.cfg", true));
    ASSERT_TRUE(selectfont("default"));
    const char *steps[] = {"a plain line of text", "\f3red\f2yellow\f7white", "\fsno\fscolour change", "\f3a\f3b"};
    int step = 1;
    for(const char *text : steps)
    {
        glPointSize(float(step++));
        painttext(text, 0, 0, 255, 255, 255, 255, -1, -1);
    }
    // a shown caret is one draw more
    realmillis = 250;
    glPointSize(float(step++));
    painttext("caret", 0, 0, 255, 255, 255, 255, 2, -1);
    glPointSize(float(step++));
    glFinish();
}

TEST(DrawnTextTrace, OneDrawPerPageOrColour)
{
    REQUIRE_TOOL("apitrace");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    scratchdir dir;
    const std::string trace = dir.file("text.trace");
    // the tracer is preloaded ahead of the sanitizer's runtime
    const std::string command = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace -o " +
                                trace + " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests --gtest_filter=DrawnTextTraceChild.DISABLED_Scenario 2>&1";
    std::string output;
    ASSERT_TRUE(runcommand(command, output)) << output;
    ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    std::string dump;
    ASSERT_TRUE(runcommand("apitrace dump --color=never " + trace, dump)) << dump;
    std::map<int, int> draws;
    std::istringstream lines(dump);
    std::string line;
    int step = 0;
    while(std::getline(lines, line))
    {
        // the steps are marked by point sizes, which text never sets
        const size_t at = line.find("glPointSize(size = ");
        if(at != std::string::npos)
        {
            step = atoi(line.c_str() + at + 19);
            draws[step];
            continue;
        }
        if(step > 0 && line.find(" glDrawArrays(") != std::string::npos)
            draws[step]++;
    }
    // one page: one draw, and one more for each colour change
    EXPECT_EQ(draws[1], 1);
    EXPECT_EQ(draws[2], 3);
    // saves change no colour
    EXPECT_EQ(draws[3], 1);
    // a code before anything is drawn flushes nothing
    EXPECT_EQ(draws[4], 2);
    EXPECT_EQ(draws[5], 2);
}

} // namespace
