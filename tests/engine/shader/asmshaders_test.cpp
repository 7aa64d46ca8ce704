// Tests of the assembly path's liquid, glass, soft-particle and explosion programs: each compiles under Mesa's ARB assemblers from the standard definitions file, within native limits.
#include <gtest/gtest.h>

#include <string>

#include "engine/script/console.h"
#include "engine/script/serverlog.h"
#include "engine/shader/shader.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"

namespace
{

// A name added here must resolve through findshader on render path 1 as an assembly record, not a
// GLSL one; a null result stops the whole test at that name.
const char *const ASMNAMES[] = {
    "water", "waterreflect", "waterenv", "waterrefract", "waterfade", "waterenvrefract", "waterenvfade", "underwater",
    "underwaterrefract", "underwaterfade", "waterglare", "waterfallenv", "waterfallrefract", "waterfallenvrefract", "lava",
    "lavaglare", "glass", "particlesoft", "particlesoft8", "particlesoftrect", "particlesoft8rect", "explosion2d",
    "explosion3d", "explosion2dglare", "explosion3dglare", "explosion2dsoft", "explosion3dsoft", "explosion2dsoft8",
    "explosion3dsoft8", "explosion2dsoftrect", "explosion3dsoftrect", "explosion2dsoft8rect", "explosion3dsoft8rect",
    "depthfxworld", "depthfxsplitworld"};

TEST(AssemblyShaders, EveryLiquidParticleAndDepthProgramCompilesNatively)
{
    shadercontext context;
    if(!context.open(1))
        FAIL() << context.failure;
    scratchdir logs;
    ASSERT_TRUE(setlogfile(logs.file("log.txt").c_str()));
    {
        // The definitions are read by a path relative to the project root, so the working
        // directory changes for this block only, while the log keeps its place in the scratch
        // directory.
        workingdirectory here(PROJECT_SOURCE_DIR);
        readshaderdefs();
    }
    // Buffered lines have to reach the disk first, since the log is read back by file name for the
    // failure messages.
    fflush(logstream());
    const std::string log = readfilebytes(logs.file("log.txt"));
    for(const char *name : ASMNAMES)
    {
        shaderrecord *s = findshader(name);
        ASSERT_NE(s, nullptr) << name << "\n" << log;
        EXPECT_FALSE(s->isglsl()) << name;
        EXPECT_TRUE(s->vertexprogram && s->fragmentprogram) << name << "\n" << log;
        EXPECT_TRUE(s->native) << name;
    }
    // The loop over the records says nothing of a message printed for a program outside ASMNAMES,
    // so the console text is searched as well.
    for(int i = 0; i < consolelines.count; i++)
    {
        const std::string line = consolelines[i].text;
        for(const char *bad : {"COMPILE ERROR", "EXCEEDED NATIVE LIMITS", "no such shader"})
            EXPECT_EQ(line.find(bad), std::string::npos) << line << "\n" << log;
    }
    closelogfile();
}

} // namespace
