// Tests of the immediate vertex arrays: the GL calls each draw sends, counted in a trace that apitrace records, and the refused declarations.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/render.h"
#include "engine/render/vertarray.h"
#include "tests/support/glwindow.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"

namespace
{

void pushfloats(std::initializer_list<float> values)
{
    for(float v : values)
        dynarrayput(vertarraydata, (const uint8_t *)&v, int(sizeof(v)));
}

// A vertex of position (3 floats) and texture coordinate (2 floats).
void pushpostex(int n)
{
    for(int i = 0; i < n; i++)
        pushfloats({float(i), 0, 0, 0, 1});
}

// Marks a step in the trace with a call that changes nothing.
void marker(int step)
{
    glIsList(GLuint(900000 + step));
}

// Pointer calls to user memory do not show in a trace: the tracer writes the
// arrays' state at every draw instead. So before a draw that should send no
// pointer, the test points the arrays at a sentinel layout (stride 6) behind
// the module's back; the trace then shows the sentinel at that draw.
int16_t sentinelvertices[64] = {};

void pointatsentinel()
{
    glVertexPointer(2, GL_SHORT, 6, sentinelvertices);
    glTexCoordPointer(2, GL_SHORT, 6, sentinelvertices);
}

// The scenario the traced child runs, one marked step after another.
void runscenario()
{
    vertarraysreset();
    vertarraysbegin(GL_TRIANGLES);
    marker(1);
    EXPECT_EQ(vertarraysdraw(), 0);

    marker(2);
    vertarraysattrib(VERTARRAY_POSITION, 3, GL_FLOAT);
    vertarraysattrib(VERTARRAY_TEXCOORD0, 2, GL_FLOAT);
    pushpostex(3);
    EXPECT_EQ(vertarraysdraw(), 3);

    marker(3);
    pointatsentinel();
    pushpostex(3);
    EXPECT_EQ(vertarraysdraw(), 3);

    marker(4);
    pointatsentinel();
    vertarraysattrib(VERTARRAY_POSITION, 3, GL_FLOAT);
    vertarraysattrib(VERTARRAY_TEXCOORD0, 2, GL_FLOAT);
    pushpostex(3);
    EXPECT_EQ(vertarraysdraw(), 3);

    marker(5);
    vertarraysattrib(VERTARRAY_POSITION, 3, GL_FLOAT);
    vertarraysattrib(VERTARRAY_COLOUR, 4, GL_UNSIGNED_BYTE);
    vertarraysattrib(VERTARRAY_TEXCOORD0, 2, GL_FLOAT);
    for(int i = 0; i < 3; i++)
    {
        pushfloats({float(i), 1, 0});
        const uint8_t colour[4] = {255, 0, 0, 255};
        dynarrayput(vertarraydata, colour, 4);
        pushfloats({0, 1});
    }
    EXPECT_EQ(vertarraysdraw(), 3);

    marker(6);
    vertarraysattrib(VERTARRAY_POSITION, 3, GL_FLOAT);
    vertarraysattrib(VERTARRAY_TEXCOORD0, 2, GL_FLOAT);
    pushpostex(3);
    EXPECT_EQ(vertarraysdraw(), 3);

    marker(7);
    pointatsentinel();
    pushpostex(3);
    EXPECT_EQ(vertarraysdraw(), 3);

    marker(8);
    vertarraysbegin(GL_POINTS);
    vertarraysattrib(VERTARRAY_POSITION, 2, GL_SHORT);
    const uint8_t bytes[10] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
    dynarrayput(vertarraydata, bytes, 10);
    EXPECT_EQ(vertarraysdraw(), 2);
    EXPECT_EQ(vertarraydata.count, 0);

    marker(9);
    vertarraysdisable();
    marker(10);
}

// The traced child: runs the scenario on the display it was given.
// Disabled: only VertArrayTrace.CallsPerDraw runs it, under the tracer.
TEST(VertArrayTraceChild, DISABLED_Scenario)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    ASSERT_NE(SDL_SetVideoMode(64, 64, 0, SDL_OPENGL), nullptr) << SDL_GetError();
    detectglcaps();
    runscenario();
    glFinish();
}

// One traced call: its name and its argument text.
struct tracedcall
{
    std::string name, arguments;
};

// The calls of each marked step, read from `apitrace dump`.
std::map<int, std::vector<tracedcall>> callsbystep(const std::string &dump)
{
    std::map<int, std::vector<tracedcall>> steps;
    std::istringstream lines(dump);
    std::string line;
    int step = 0;
    while(std::getline(lines, line))
    {
        // "<number> <name>(<arguments>)..."
        const size_t space = line.find(' '), paren = line.find('(');
        if(space == std::string::npos || paren == std::string::npos || paren < space || !isdigit((unsigned char)line[0]))
            continue;
        tracedcall c = {line.substr(space + 1, paren - space - 1), line.substr(paren + 1)};
        if(c.name == "glIsList" && c.arguments.find("9000") != std::string::npos)
        {
            step = atoi(c.arguments.c_str() + c.arguments.find("9000")) - 900000;
            steps[step];
            continue;
        }
        if(step > 0)
            steps[step].push_back(c);
    }
    return steps;
}

int countcalls(const std::vector<tracedcall> &calls, const std::string &name, const std::string &argument = "")
{
    int n = 0;
    for(const tracedcall &c : calls)
        if(c.name == name && (argument.empty() || c.arguments.find(argument) != std::string::npos))
            n++;
    return n;
}

// The layout the arrays had at the step's draw, as the tracer recorded it.
std::string stateat(const std::vector<tracedcall> &calls, const std::string &name)
{
    for(const tracedcall &c : calls)
        if(c.name == name)
            return c.arguments;
    return "(none)";
}

bool sentinelat(const std::vector<tracedcall> &calls, const std::string &name)
{
    return stateat(calls, name).find("stride = 6,") != std::string::npos;
}

TEST(VertArrayTrace, CallsPerDraw)
{
    REQUIRE_TOOL("apitrace");
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    scratchdir dir;
    const std::string trace = dir.file("vertarray.trace");
    // the tracer is preloaded ahead of the sanitizer's runtime
    const std::string command = "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace -o " +
                                trace + " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests --gtest_filter=VertArrayTraceChild.DISABLED_Scenario 2>&1";
    std::string output;
    ASSERT_TRUE(runcommand(command, output)) << output;
    ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    std::string dump;
    ASSERT_TRUE(runcommand("apitrace dump -v --color=never " + trace, dump)) << dump;
    auto steps = callsbystep(dump);
    ASSERT_EQ(steps.size(), 10u) << dump;

    // an empty draw sends nothing
    EXPECT_TRUE(steps[1].empty());
    // the first draw enables and points both arrays
    EXPECT_EQ(countcalls(steps[2], "glEnableClientState"), 2);
    EXPECT_NE(stateat(steps[2], "glVertexPointer").find("size = 3, type = GL_FLOAT, stride = 20,"), std::string::npos);
    EXPECT_NE(stateat(steps[2], "glTexCoordPointer").find("size = 2, type = GL_FLOAT, stride = 20,"), std::string::npos);
    EXPECT_EQ(countcalls(steps[2], "glDrawArrays", "count = 3"), 1);
    // same declaration and storage: only the draw, no pointer
    EXPECT_TRUE(sentinelat(steps[3], "glVertexPointer")) << stateat(steps[3], "glVertexPointer");
    EXPECT_TRUE(sentinelat(steps[3], "glTexCoordPointer"));
    EXPECT_EQ(countcalls(steps[3], "glEnableClientState") + countcalls(steps[3], "glDisableClientState"), 0);
    EXPECT_EQ(countcalls(steps[3], "glDrawArrays"), 1);
    // the same attributes declared again: no pointer is sent again
    EXPECT_TRUE(sentinelat(steps[4], "glVertexPointer"));
    EXPECT_TRUE(sentinelat(steps[4], "glTexCoordPointer"));
    EXPECT_EQ(countcalls(steps[4], "glEnableClientState"), 0);
    // a colour joins: the layout changed, so every pointer goes, one enable
    EXPECT_NE(stateat(steps[5], "glVertexPointer").find("stride = 24,"), std::string::npos);
    EXPECT_NE(stateat(steps[5], "glColorPointer").find("size = 4, type = GL_UNSIGNED_BYTE, stride = 24,"), std::string::npos);
    EXPECT_NE(stateat(steps[5], "glTexCoordPointer").find("stride = 24,"), std::string::npos);
    EXPECT_EQ(countcalls(steps[5], "glEnableClientState", "GL_COLOR_ARRAY"), 1);
    EXPECT_EQ(countcalls(steps[5], "glEnableClientState"), 1);
    // the colour goes away: disabled once, and not again on the next draw
    EXPECT_EQ(countcalls(steps[6], "glDisableClientState", "GL_COLOR_ARRAY"), 1);
    EXPECT_EQ(countcalls(steps[6], "glDisableClientState"), 1);
    EXPECT_EQ(countcalls(steps[6], "glColorPointer"), 0);
    EXPECT_NE(stateat(steps[6], "glVertexPointer").find("stride = 20,"), std::string::npos);
    EXPECT_EQ(countcalls(steps[7], "glDisableClientState"), 0);
    EXPECT_TRUE(sentinelat(steps[7], "glVertexPointer"));
    // ten bytes of four-byte vertices: two are drawn
    EXPECT_EQ(countcalls(steps[8], "glDrawArrays", "mode = GL_POINTS, first = 0, count = 2"), 1);
    EXPECT_NE(stateat(steps[8], "glVertexPointer").find("size = 2, type = GL_SHORT, stride = 4,"), std::string::npos);
    EXPECT_EQ(countcalls(steps[8], "glDisableClientState", "GL_TEXTURE_COORD_ARRAY"), 1);
    // the end disables what is still on
    EXPECT_EQ(countcalls(steps[9], "glDisableClientState", "GL_VERTEX_ARRAY"), 1);
    EXPECT_EQ(countcalls(steps[9], "glDisableClientState"), 1);
}

// ---- refused declarations, in this process ----

// Registered in a build without assertions only: a debug build stops at
// the assertion of a refused attribute.
#ifdef NDEBUG
TEST(VertArrayDeclaration, TooManyOrEmptyAttributesDrawNothing)
{
    REQUIRE_GLWINDOW();
    vertarraysreset();
    vertarraysbegin(GL_POINTS);
    vertarraysattrib(VERTARRAY_POSITION, 3, GL_FLOAT);
    for(int i = 0; i < 5; i++)
        vertarraysattrib(VERTARRAY_TEXCOORD0, 1, GL_FLOAT);
    pushfloats({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(vertarraysdraw(), 0);
    EXPECT_EQ(vertarraydata.count, 0) << "a refused draw still empties the buffer";

    const GLenum sizeless[] = {GL_2_BYTES, GL_3_BYTES, GL_4_BYTES, GLenum(0x1234)};
    for(GLenum type : sizeless)
    {
        EXPECT_EQ(vertarraytypesize(type), 0);
        vertarraysattrib(VERTARRAY_POSITION, 3, type);
        pushfloats({1, 2, 3});
        EXPECT_EQ(vertarraysdraw(), 0);
    }
    // a new position makes the declaration usable again
    vertarraysattrib(VERTARRAY_POSITION, 2, GL_DOUBLE);
    const double point[2] = {0, 0};
    dynarrayput(vertarraydata, (const uint8_t *)point, int(sizeof(point)));
    EXPECT_EQ(vertarraysdraw(), 1);
    vertarraysdisable();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}
#endif

} // namespace
