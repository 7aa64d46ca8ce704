// Menu and editor cost: a 200-element menu built through the gui* commands beside the same elements through direct builder calls, and drawing a 1000-line wrapped editor.
#include <benchmark/benchmark.h>

#include <string>

#include "base/memory.h"
#include "engine/core/screen.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/textedit/textedit.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"
#include "tests/support/glwindow.h"

static bool fontready()
{
    static bool ready = [] {
        // run from the source tree
        runcfgfile("data/font.cfg", false);
        return selectfont("default");
    }();
    return ready;
}

// The script menu: 200 buttons written out, as a menu file holds them.
static void definemenu()
{
    static bool defined = false;
    if(defined)
        return;
    std::string body;
    for(int i = 0; i < 200; i++)
        body += "guibutton \"a button of the menu\" [] 0\n";
    runscript(("newgui benchmenu [" + body + "]").c_str());
    defined = true;
}

// Both passes and the menu update of one frame (no GL context: layout and
// hit tests only), the menus' script run in each pass.
static void menu200_commands(benchmark::State &state)
{
    if(!fontready())
    {
        state.SkipWithError("no font");
        return;
    }
    scr_w = 1024;
    scr_h = 768;
    definemenu();
    runscript("showgui benchmenu");
    for(auto _ : state)
    {
        rendergui();
        menuupdate();
    }
    runscript("cleargui");
    state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(menu200_commands);

struct directsource : guicallback
{
    void build(guibuilder &g, bool) override
    {
        g.start(0, 1, nullptr, true);
        for(int i = 0; i < 200; i++)
            g.button("a button of the menu", 0xFFFFFF, nullptr);
        g.finish();
    }
};

static directsource direct;
static float anchor[3] = {0, 0, 0};

static void queuedirect()
{
    addgui(direct, anchor, addguiforce2d);
}

// The baseline: the same 200 buttons through the builder, no script.
static void menu200_direct(benchmark::State &state)
{
    if(!fontready())
    {
        state.SkipWithError("no font");
        return;
    }
    scr_w = 1024;
    scr_h = 768;
    extraguis = queuedirect;
    for(auto _ : state)
    {
        rendergui();
        menuupdate();
    }
    extraguis = nullptr;
    state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(menu200_direct);

// Drawing a wrapped editor of 1000 lines into a real GL window (the
// benchmark's own Xvfb): the lines laid out and their glyphs drawn.
static void editor1000_draw(benchmark::State &state)
{
    glwindow &window = sharedglwindow();
    if(!window.screen)
    {
        state.SkipWithError(window.failure.c_str());
        return;
    }
    texturesready = true;
    if(!fontready())
    {
        state.SkipWithError("no font");
        return;
    }
    editor *e = neweditor("benchnotes", 0, "");
    e->wraplines = true;
    e->boxwidth = 600;
    // every line on the page, from the first
    e->boxheight = 1 << 20;
    std::string text;
    for(int i = 0; i < 1000; i++)
        text += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog, twice over the lazy dog\n";
    editorclear(*e, text.c_str());
    e->cursorx = e->cursory = 0;
    for(auto _ : state)
        editordraw(*e, 0, 0, 0xFFFFFF, true);
    deleteeditor(e);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(editor1000_draw);
