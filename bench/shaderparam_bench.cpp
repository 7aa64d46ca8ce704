// Shader parameter costs on llvmpipe under a private Xvfb: stores, flushes, slot parameters and binds with repeated and changing values, beside sending every value to GL.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/core/glfuncs.h"
#include "engine/texture/slots.h"
#include "tests/support/shadercontext.h"

namespace
{

// Counts the calls that reach GL through the entry-point pointers.
long glcalls = 0;
// The entry points as they were before setup replaced them. The counting functions below forward
// to these, so they may be called only after setup has succeeded.
PFNGLPROGRAMENVPARAMETER4FVARBPROC realenvparam = nullptr;
PFNGLUNIFORM4FVPROC realuniform4fv = nullptr;
PFNGLBINDPROGRAMARBPROC realbindprogram = nullptr;
PFNGLUSEPROGRAMPROC realuseprogram = nullptr;

void APIENTRY countenvparam(GLenum target, GLuint index, const GLfloat *v)
{
    glcalls++;
    realenvparam(target, index, v);
}
void APIENTRY countuniform4fv(GLint location, GLsizei count, const GLfloat *v)
{
    glcalls++;
    realuniform4fv(location, count, v);
}
void APIENTRY countbindprogram(GLenum target, GLuint id)
{
    glcalls++;
    realbindprogram(target, id);
}
void APIENTRY countuseprogram(GLuint id)
{
    glcalls++;
    realuseprogram(id);
}

shadercontext *context = nullptr;
shaderrecord *assembly = nullptr, *assembly2 = nullptr, *glsl = nullptr, *glsl2 = nullptr;

// Every benchmark calls this first, and only the first call does the work. If opening fails,
// context is already set while assembly is still null, so later calls return false at once without
// trying again.
bool setup()
{
    if(context)
        return assembly != nullptr;
    context = new shadercontext;
    if(!context->open(3))
    {
        fprintf(stderr, "no GL context on path 3: %s\n", context->failure.c_str());
        return false;
    }
    runscript("defvertexparam scale 0 1 1 1 1; defpixelparam tint 1 1 1 1 1");
    // benchasm writes env[0] as its colour and so depends on a parameter; benchasm2 uses none and
    // serves as the other shader to switch to.
    runscript("shader 0 benchasm [!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, program.env[0];\nEND\n] "
              "[!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n]");
    runscript("shader 0 benchasm2 [!!ARBvp1.0\nOPTION ARB_position_invariant;\nEND\n] [!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n]");
    // lightpos is added to the position so that the GLSL compiler keeps it. An unused uniform may
    // be removed, and its location would then be -1.
    runscript("shader 4 benchglsl [uniform vec4 lightpos; void main(void) { gl_Position = ftransform() + lightpos; }] "
              "[void main(void) { gl_FragColor = vec4(1.0); }]");
    runscript("shader 4 benchglsl2 [void main(void) { gl_Position = ftransform(); }] [void main(void) { gl_FragColor = vec4(1.0); }]");
    assembly = findshader("benchasm");
    assembly2 = findshader("benchasm2");
    glsl = findshader("benchglsl");
    glsl2 = findshader("benchglsl2");
    // The real pointers must be saved before the counting functions take their place; in the
    // opposite order each counter would call itself without end.
    realenvparam = glProgramEnvParameter4fvARB_;
    realuniform4fv = glUniform4fv_;
    realbindprogram = glBindProgramARB_;
    realuseprogram = glUseProgram_;
    glProgramEnvParameter4fvARB_ = countenvparam;
    glUniform4fv_ = countuniform4fv;
    glBindProgramARB_ = countbindprogram;
    glUseProgram_ = countuseprogram;
    return assembly && assembly2 && glsl && glsl2;
}

// kAvgIterations divides the count by the iterations, so 1 means one GL call per pass. glFinish
// waits for outstanding GL work, keeping it from running into the next benchmark.
void report(benchmark::State &state)
{
    state.counters["glcalls"] = benchmark::Counter(double(glcalls), benchmark::Counter::kAvgIterations);
    glFinish();
}

// Stores a value and flushes it in each pass. Argument 0 repeats the same four values; argument 1
// raises the first one every time, so there is something new to send.
void BM_putenvparam_flush(benchmark::State &state)
{
    if(!setup())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const bool changing = state.range(0) != 0;
    bindshader(assembly);
    // Cleared after the bind, whose own GL calls would otherwise be counted.
    glcalls = 0;
    float x = 0;
    for(auto _ : state)
    {
        putenvparam("offset", SHPARAM_VERTEX, 0, x, 1, 2, 3);
        flushshaderparams(curshader, nullptr);
        if(changing)
            x += 1;
    }
    report(state);
}
BENCHMARK(BM_putenvparam_flush)->Arg(0)->Arg(1)->ArgName("changing");

void BM_putlocalparam(benchmark::State &state)
{
    if(!setup())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const bool changing = state.range(0) != 0, onglsl = state.range(1) != 0;
    bindshader(onglsl ? glsl : assembly);
    // Sends whatever the bind left pending before the count is cleared, so that glcalls covers the
    // putlocalparam calls alone.
    flushshaderparams(curshader, nullptr);
    glcalls = 0;
    float x = 0;
    for(auto _ : state)
    {
        putlocalparam("lightpos", SHPARAM_VERTEX, 2, x, 1, 2, 3);
        if(changing)
            x += 1;
    }
    report(state);
}
// Each pair is {changing, glsl}, giving repeated and changing values on both the assembly and the
// GLSL shader.
BENCHMARK(BM_putlocalparam)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->ArgNames({"changing", "glsl"});

void BM_applyslotparams(benchmark::State &state)
{
    if(!setup())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const bool changing = state.range(0) != 0;
    // Each of the two slots carries one parameter: scale for the vertex stage on texslot and tint
    // for the pixel stage on vs, so a pass has to deal with both lists.
    slot texslot = {};
    vslot vs = {};
    slotparam scale = {internparamname("scale"), SHPARAM_VERTEX, 0, 0, {2, 2, 2, 2}};
    slotparam tint = {internparamname("tint"), SHPARAM_PIXEL, 1, 1, {0.5f, 0.5f, 0.5f, 1}};
    dynarrayadd(texslot.params, scale);
    dynarrayadd(vs.params, tint);
    bindshader(assembly);
    glcalls = 0;
    for(auto _ : state)
    {
        applyslotparams(curshader, &texslot, &vs);
        // Only the first value of scale moves, 2, 3, 4 and on; tint stays the same even in the
        // changing run.
        if(changing)
            texslot.params[0].val[0] += 1;
    }
    report(state);
    dynarrayfree(texslot.params);
    dynarrayfree(vs.params);
}
BENCHMARK(BM_applyslotparams)->Arg(0)->Arg(1)->ArgName("changing");

void BM_bindshader(benchmark::State &state)
{
    if(!setup())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const bool changing = state.range(0) != 0, onglsl = state.range(1) != 0;
    // Both shaders are of the same kind, so a switch never crosses between assembly and GLSL.
    shaderrecord *a = onglsl ? glsl : assembly, *b = onglsl ? glsl2 : assembly2;
    glcalls = 0;
    bool flip = false;
    for(auto _ : state)
    {
        // When changing, a and b alternate, starting with a. Otherwise a is bound again and again,
        // which shows the cost of a repeated bind.
        bindshader(changing && flip ? b : a);
        flip = !flip;
    }
    report(state);
}
BENCHMARK(BM_bindshader)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->ArgNames({"changing", "glsl"});

// The baselines: every value goes to GL, changed or not.
void BM_baseline_envparameter(benchmark::State &state)
{
    if(!setup())
    {
        state.SkipWithError("no GL context");
        return;
    }
    bindshader(assembly);
    glcalls = 0;
    float v[4] = {0, 1, 2, 3};
    // Calls the counter directly, past putenvparam and the flush, so glcalls comes out at exactly
    // 1 per iteration.
    for(auto _ : state)
        countenvparam(GL_VERTEX_PROGRAM_ARB, 0, v);
    report(state);
}
BENCHMARK(BM_baseline_envparameter);

void BM_baseline_uniform4fv(benchmark::State &state)
{
    if(!setup())
    {
        state.SkipWithError("no GL context");
        return;
    }
    // glUniform4fv writes to the program in use, so glsl has to be bound before the loop.
    bindshader(glsl);
    // Looked up once, outside the loop, so that the baseline times the upload and not the search
    // by name.
    GLint location = glGetUniformLocation_(glsl->program, "lightpos");
    glcalls = 0;
    float v[4] = {0, 1, 2, 3};
    for(auto _ : state)
        countuniform4fv(location, 1, v);
    report(state);
}
BENCHMARK(BM_baseline_uniform4fv);

} // namespace
