// Tests of the client program on every render path Mesa gives: it starts, resets GL and quits with the repository's shader files and no error lines.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/clientrun.h"
#include "tests/support/virtualdisplay.h"

namespace
{

struct pathcase
{
    const char *initcfg;     // what the first start reads before the GL set-up
    const char *environment; // "" or the driver override
    const char *pathname;
};

class ClientPath : public testing::TestWithParam<pathcase>
{
};

TEST_P(ClientPath, StartsResetsAndQuitsWithoutErrorLines)
{
    const pathcase &c = GetParam();
    virtualdisplay display("1024x768x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    if(c.environment[0])
        client.environment.push_back(c.environment);
    writefilebytes(client.homefile("init.cfg"), c.initcfg);
    clientresult r = client.run({"-t0", "-w640", "-h480", "-xsleep 1 [resetgl]; sleep 2 [echo SHADERS (isshaderdefined stdworld); quit]"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string line = std::string("Rendering using the OpenGL ") + c.pathname + " path.";
    EXPECT_EQ(r.logwith(line).size(), 2u) << r.out;
    EXPECT_TRUE(r.haslog("SHADERS 1")) << r.out;
    for(const char *bad : {"ERROR", "EXCEEDED", "could not", "cannot", "error", "no such shader"})
        EXPECT_EQ(r.out.find(bad), std::string::npos) << bad << "\n" << r.out;
}

const pathcase PATHS[] = {
    {"shaders 0\n", "", "fixed-function"},
    // below GL 2.0 Mesa avoids shaders unless asked for them
    {"shaders 1\n", "MESA_GL_VERSION_OVERRIDE=1.5", "assembly shader"},
    {"", "", "GLSL shader"},
    {"forceglsl 0\n", "", "assembly/GLSL shader"},
};

INSTANTIATE_TEST_SUITE_P(Paths, ClientPath, testing::ValuesIn(PATHS), [](const testing::TestParamInfo<pathcase> &info) {
    return "path" + std::to_string(info.index);
});

} // namespace
