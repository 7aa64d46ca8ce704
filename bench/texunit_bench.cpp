// Fixed-function texture-unit costs on llvmpipe under a private Xvfb: combinetexunit and plaintexunit over the drawing code's formulas, beside sending the same glTexEnvi calls every time.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/shader/texunits.h"
#include "tests/support/shadercontext.h"

namespace
{

long glcalls = 0;

void APIENTRY counttexenvi(GLenum target, GLenum name, GLint value)
{
    glcalls++;
    glTexEnvi(target, name, value);
}

// The colour and alpha formulas the drawing code uses, paired in turn.
const char *const RGBFORMULAS[] = {"= T", "= P", "= C", "C * T", "C * P", "P * T", "P + T", "C * T x 2", "P * T x 2", "P * T x 4",
                                   "P * Ta x 4", "T , P @ Pa", "T , P @ Ca", "T , C @ Ca", "T , C @ Ka", "T , K @ Ca", "1 , C @ T",
                                   "$1 , $0 @ Ca", "TPC3", "TCP14"};
const char *const ALPHAFORMULAS[] = {"= Pa", "= Ta", "= Ca", "Pa * Ta", "Pa - Ta", "Pa * Ta x 4", "Ka * C~a"};
const int NUMRGB = int(sizeof(RGBFORMULAS) / sizeof(RGBFORMULAS[0]));
const int NUMALPHA = int(sizeof(ALPHAFORMULAS) / sizeof(ALPHAFORMULAS[0]));

bool setup()
{
    // destroyed at exit, which stops the display server
    static shadercontext context;
    static bool opened = false, tried = false;
    if(tried)
        return opened;
    tried = true;
    opened = context.open(0);
    if(!opened)
    {
        fprintf(stderr, "no GL context on the fixed-function path: %s\n", context.failure.c_str());
        return false;
    }
    glTexEnvi_ = counttexenvi;
    return true;
}

void report(benchmark::State &state)
{
    state.counters["glcalls"] = benchmark::Counter(double(glcalls), benchmark::Counter::kAvgIterations);
    glFinish();
}

// Through the formulas in turn; with plain, every other call is plaintexunit.
void BM_combinetexunit(benchmark::State &state)
{
    if(!setup())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const bool repeated = state.range(0) != 0, plain = state.range(1) != 0;
    glcalls = 0;
    int i = 0;
    for(auto _ : state)
    {
        int n = repeated ? 5 : i;
        if(plain && (i & 1))
            plaintexunit(0);
        else
            combinetexunit(0, RGBFORMULAS[n % NUMRGB], ALPHAFORMULAS[n % NUMALPHA]);
        i++;
    }
    report(state);
}
BENCHMARK(BM_combinetexunit)->Args({0, 0})->Args({1, 0})->Args({0, 1})->ArgNames({"repeated", "plain"});

// The baseline: every field of both parts sent on every call, as a unit
// without a cache would.
void BM_texenvevery(benchmark::State &state)
{
    if(!setup())
    {
        state.SkipWithError("no GL context");
        return;
    }
    static const GLenum rgbnames[] = {GL_COMBINE_RGB, GL_SOURCE0_RGB, GL_OPERAND0_RGB, GL_SOURCE1_RGB, GL_OPERAND1_RGB,
                                      GL_SOURCE2_RGB, GL_OPERAND2_RGB, GL_RGB_SCALE};
    static const GLenum alphanames[] = {GL_COMBINE_ALPHA, GL_SOURCE0_ALPHA, GL_OPERAND0_ALPHA, GL_SOURCE1_ALPHA, GL_OPERAND1_ALPHA,
                                        GL_SOURCE2_ALPHA, GL_OPERAND2_ALPHA, GL_ALPHA_SCALE};
    static const GLint rgbvalues[] = {GL_MODULATE, GL_PREVIOUS, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_COLOR, GL_CONSTANT, GL_SRC_ALPHA, 2};
    static const GLint alphavalues[] = {GL_MODULATE, GL_PREVIOUS, GL_SRC_ALPHA, GL_TEXTURE, GL_SRC_ALPHA, GL_CONSTANT, GL_SRC_ALPHA, 1};
    glcalls = 0;
    for(auto _ : state)
    {
        glTexEnvi_(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        for(int i = 0; i < 8; i++)
            glTexEnvi_(GL_TEXTURE_ENV, rgbnames[i], rgbvalues[i]);
        for(int i = 0; i < 8; i++)
            glTexEnvi_(GL_TEXTURE_ENV, alphanames[i], alphavalues[i]);
    }
    report(state);
}
BENCHMARK(BM_texenvevery);

} // namespace
