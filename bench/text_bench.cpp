// Text and GUI cost without a window: measuretextbox characters per run and a GUI pass of 200 elements, beside a plain loop summing the same glyphs' advances.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/screen.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/ui/gui.h"

static const std::string &sampletext()
{
    static std::string text;
    if(text.empty())
        for(int i = 0; i < 200; i++)
            text += "The quick brown fox jumps over the lazy dog. ";
    return text;
}

static bool fontready()
{
    static bool ready = [] {
        // run from the source tree
        runcfgfile("data/font.cfg", false);
        return selectfont("default");
    }();
    return ready;
}

static void measuretextbox_wrapped(benchmark::State &state)
{
    if(!fontready())
    {
        state.SkipWithError("no font");
        return;
    }
    const std::string &text = sampletext();
    for(auto _ : state)
    {
        float w = 0, h = 0;
        measuretextbox(text.c_str(), w, h, 600);
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(measuretextbox_wrapped);

// The baseline: the same glyphs' advances summed in a plain loop.
static void plainadvancesum(benchmark::State &state)
{
    if(!fontready())
    {
        state.SkipWithError("no font");
        return;
    }
    const std::string &text = sampletext();
    for(auto _ : state)
    {
        int sum = 0;
        for(unsigned char c : text)
        {
            const int i = int(c) - curfont->firstchar;
            sum += i >= 0 && i < curfont->glyphs.count ? curfont->glyphs.buf[i].advance : curfont->defaultw;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(plainadvancesum);

struct benchsource : guicallback
{
    void build(guibuilder &g, bool) override
    {
        g.start(0, 1, nullptr, true);
        for(int i = 0; i < 200; i++)
            g.button("a button of the menu", 0xFFFFFF, nullptr);
        g.finish();
    }
};

static benchsource source;
static float anchor[3] = {0, 0, 0};

static void queuebench()
{
    addgui(source, anchor, addguiforce2d);
}

// Both passes over 200 buttons (no GL context: layout and hit tests only).
static void guipass200(benchmark::State &state)
{
    if(!fontready())
    {
        state.SkipWithError("no font");
        return;
    }
    scr_w = 1024;
    scr_h = 768;
    extraguis = queuebench;
    for(auto _ : state)
        rendergui();
    extraguis = nullptr;
    state.SetItemsProcessed(int64_t(state.iterations()) * 200);
}
BENCHMARK(guipass200);
