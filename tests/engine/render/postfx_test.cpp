// Tests of the blur kernels and the post-processing chain: kernels against a python3 reference, the commands, and passes run on Mesa's llvmpipe and read back by pixels against ImageMagick.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/postfx.h"
#include "engine/script/console.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/shader/shadercaps.h"
#include "tests/support/clientrun.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"

namespace
{

// Searches all the console lines for the text as a substring, so a caller needs only the telling
// part of a message. Lines left by earlier commands count too: a match shows that the message was
// printed at some time, not that the last script printed it.
bool consolecontains(const std::string &text)
{
    for(int i = 0; i < consolelines.count; i++)
        if(std::string(consolelines[i].text).find(text) != std::string::npos)
            return true;
    return false;
}

// Reads one "radius sigma" pair per line and prints sixteen numbers for it, eight weights and then
// eight offsets. f32 rounds to single precision after each step, so that rounding follows float
// arithmetic. Each side tap folds two Gaussian values a and b into one sample at 2i + 1 + b / (a +
// b), where linear filtering gives the nearer texel the share a and the farther one b. Radius 1
// with sigma 1 has s = 2, a = 0.5 and b = 0.4412, and after division by the total 2.3825 the
// weights are 0.2099 and 0.3951.
const char *const GAUSSREFERENCE = R"(import math, struct, sys
def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]
for line in sys.stdin:
    r, sigma = line.split()
    r = int(r)
    s = f32(2 * r * f32(float(sigma)))
    w = [0.0] * 8
    o = [0.0] * 8
    w[0] = f32(1 / s)
    total = w[0]
    for i in range(r):
        a = f32(math.exp(-(2 * i) ** 2 / (2 * s * s)) / s)
        b = f32(math.exp(-(2 * i + 1) ** 2 / (2 * s * s)) / s)
        w[i + 1] = f32(a + b)
        o[i + 1] = f32((2 * i + 1) + f32(b / f32(a + b)))
        total = f32(total + f32(2 * f32(a + b)))
    for i in range(r + 1):
        w[i] = f32(w[i] / total)
    print(' '.join(repr(x) for x in w + o))
)";

TEST(GaussWeights, MatchesTheReferenceAndLeavesOtherRadiiAlone)
{
    REQUIRE_TOOL("python3");
    struct kernel
    {
        int radius;
        float sigma;
    } kernels[] = {{1, 1.0f}, {2, 0.5f}, {4, 1.5f}, {7, 2.5f}, {7, 0.25f}};
    std::string input;
    // std::to_string keeps six decimals, which is exact for these sigmas, so the script and
    // gaussweights start from the same values.
    for(const kernel &k : kernels)
        input += std::to_string(k.radius) + " " + std::to_string(k.sigma) + "\n";
    scratchdir dir;
    std::vector<std::string> lines;
    ASSERT_TRUE(runpython(dir, GAUSSREFERENCE, input, lines));
    // The loop below indexes kernels by output line, so a missing or extra line has to stop the
    // test here.
    ASSERT_EQ(lines.size(), sizeof(kernels) / sizeof(kernels[0]));
    for(size_t n = 0; n < lines.size(); n++)
    {
        const kernel &k = kernels[n];
        float weights[8], offsets[8];
        // 99 marks entries that gaussweights did not write. The zeros expected beyond the radius
        // must therefore have been stored by the call.
        for(int i = 0; i < 8; i++)
            weights[i] = offsets[i] = 99;
        gaussweights(k.radius, k.sigma, weights, offsets);
        std::istringstream in(lines[n]);
        float total = weights[0];
        for(int i = 0; i < 16; i++)
        {
            double want = 0;
            in >> want;
            float got = i < 8 ? weights[i] : offsets[i - 8];
            // The tolerance is absolute for the small weights and grows with the offsets: 1e-6
            // near 0, about 1.4e-5 for an offset near 13.
            EXPECT_NEAR(got, want, 1e-6 * (1 + want)) << "radius " << k.radius << " entry " << i;
        }
        // Each side weight is used twice, once on either side of the centre, so a kernel that
        // keeps brightness has w0 + 2 * (w1 + ... + wr) = 1.
        for(int i = 1; i <= k.radius; i++)
            total += 2 * weights[i];
        EXPECT_NEAR(total, 1.0f, 1e-6f) << k.radius;
        for(int i = k.radius + 1; i < 8; i++)
            EXPECT_TRUE(weights[i] == 0 && offsets[i] == 0) << k.radius;
    }
    // radius 1, sigma 1: A = 1/2, B = exp(-1/8)/2
    float weights[8], offsets[8];
    gaussweights(1, 1.0f, weights, offsets);
    const float a = 0.5f, b = float(std::exp(-1.0 / 8) / 2);
    // b is about 0.4412, which puts the sample at 1 + 0.4412 / 0.9412, about 1.469. This check
    // comes from the formula by hand and so does not lean on the Python script.
    EXPECT_NEAR(offsets[1], 1 + b / (a + b), 1e-6);
    // 0 and 8 are the nearest radii outside 1..7, and -1 covers the negative side. For these both
    // arrays have to keep their 99s.
    for(int radius : {0, 8, -1})
    {
        for(int i = 0; i < 8; i++)
            weights[i] = offsets[i] = 99;
        gaussweights(radius, 1.0f, weights, offsets);
        for(int i = 0; i < 8; i++)
            EXPECT_TRUE(weights[i] == 99 && offsets[i] == 99) << radius;
    }
}

// On render path 0 no shader gets bound, but the parameters still land in the global slots, where
// the test can read them without a GL context.
TEST(BlurPass, ParametersAreSetWithoutAShader)
{
    renderpath = 0;
    // The weights need not sum to 1 here. The used entries all differ, so a value stored in the
    // wrong slot or component would show.
    float weights[8] = {0.4f, 0.2f, 0.1f, 0.05f, 0.025f, 0, 0, 0}, offsets[8] = {0, 1.5f, 3.5f, 5.5f, 7.5f, 9.5f, 11.5f, 13.5f};
    // The size argument 2 divides the offsets: offsets[1] = 1.5 becomes 0.75 and offsets[5] = 9.5
    // becomes 4.75. The axis decides whether the result stands in x or y, with 0 in the other.
    struct axiscase
    {
        int axis;
        float offsets[4], offset5[4];
    } cases[] = {
        {0, {0.75f, 0, 1, 1}, {4.75f, 0, 0, 0}},
        {1, {0, 0.75f, 1, 1}, {0, 4.75f, 0, 0}},
    };
    for(const axiscase &c : cases)
    {
        bindblurpass(c.axis, 2, 5, weights, offsets, GL_TEXTURE_2D);
        EXPECT_EQ(curshader, nullptr);
        // The weights are split over two slots: "weights" starts at weights[0], so component 1 is
        // 0.2, and "weights2" starts at weights[4], which is 0.025.
        EXPECT_STREQ(pixelparamslots[0].name, "weights");
        EXPECT_EQ(pixelparamslots[0].val[1], 0.2f);
        EXPECT_STREQ(pixelparamslots[2].name, "weights2");
        EXPECT_EQ(pixelparamslots[2].val[0], 0.025f);
        EXPECT_STREQ(vertexparamslots[1].name, "offsets");
        EXPECT_STREQ(pixelparamslots[4].name, "offset5");
        for(int i = 0; i < 4; i++)
        {
            EXPECT_EQ(vertexparamslots[1].val[i], c.offsets[i]) << c.axis << " " << i;
            EXPECT_EQ(pixelparamslots[4].val[i], c.offset5[i]) << c.axis << " " << i;
        }
    }
    // a radius outside 1..7 sets nothing
    pixelparamslots[0].val[1] = -1;
    // Had this call stored its weights, component 1 would read 0.2 again instead of the -1 planted
    // above.
    bindblurpass(0, 1, 8, weights, offsets, GL_TEXTURE_2D);
    EXPECT_EQ(pixelparamslots[0].val[1], -1);
}

// The commands, on the fixed-function path where the pass shaders are only recorded.
class PostfxCommands : public testing::Test
{
protected:
    // The chain and the capability flags are globals that outlive a test, so each test starts from
    // an empty chain with rectangle textures switched on. The stub shader only gives the commands
    // a name that can be looked up.
    void SetUp() override
    {
        renderpath = 0;
        shadercaps.texrect = true;
        runscript("shader 0 pfxpass [!!ARBvp1.0\nEND\n] [!!ARBfp1.0\nEND\n]");
        runscript("clearpostfx");
    }
};

TEST_F(PostfxCommands, InputTextsBindingsAndScales)
{
    // The input text is read digit by digit, each digit setting its bit; a digit after '+' is left
    // out of freeinputs. "0+1-29" thus gives bits 0, 1, 2 and 9 (0x207), and without bit 1 the
    // free set is 0x205. An empty text means input 0, while "x" holds no digit and selects
    // nothing. The binding is held to 0..9, so 12 becomes 9 and -4 becomes 0; a negative scale
    // becomes 0.
    struct passcase
    {
        const char *script;
        uint32_t inputs, freeinputs;
        int bind, scale;
    } cases[] = {
        {"addpostfx pfxpass 2 1 \"0+1\"", 0x3, 0x1, 2, 1},
        {"addpostfx pfxpass 12 -3 \"\"", 0x1, 0x1, 9, 0},
        {"addpostfx pfxpass -4 40 \"0+1-29\"", 0x207, 0x205, 0, 40},
        {"addpostfx pfxpass 3 0 \"x\"", 0, 0, 3, 0},
    };
    // Clearing first makes the row's pass the one at index 0 whatever the row before added.
    for(const passcase &c : cases)
    {
        runscript("clearpostfx");
        runscript(c.script);
        ASSERT_EQ(postfxpasscount(), 1) << c.script;
        const postfxpassinfo *p = postfxpassat(0);
        EXPECT_EQ(p->shader, lookupshader("pfxpass")) << c.script;
        EXPECT_EQ(p->inputs, c.inputs) << c.script;
        EXPECT_EQ(p->freeinputs, c.freeinputs) << c.script;
        EXPECT_EQ(p->outputbind, c.bind) << c.script;
        EXPECT_EQ(p->outputscale, c.scale) << c.script;
    }
    // This pass joins the one left by the last row, hence a count of 2 and index 1. The four
    // numbers after the input text become params[0] to params[3].
    runscript("addpostfx pfxpass 1 0 0 0.5 0.25 2 -1");
    ASSERT_EQ(postfxpasscount(), 2);
    EXPECT_EQ(postfxpassat(1)->params[1], 0.25f);
    EXPECT_EQ(postfxpassat(1)->params[3], -1.0f);
}

TEST_F(PostfxCommands, UnknownShadersMissingRectanglesAndSetpostfx)
{
    // An unknown name prints a message and leaves the passes already in the chain alone.
    runscript("addpostfx pfxpass; addpostfx nosuchpass");
    EXPECT_TRUE(consolecontains("no such postfx shader: nosuchpass"));
    EXPECT_EQ(postfxpasscount(), 1);
    runscript("setpostfx pfxpass 1 2 3 4");
    // The count stays at 1 because setpostfx replaces the pass added above instead of appending to
    // it.
    ASSERT_EQ(postfxpasscount(), 1);
    const postfxpassinfo *p = postfxpassat(0);
    EXPECT_EQ(p->inputs, 1u);
    EXPECT_EQ(p->freeinputs, 1u);
    EXPECT_EQ(p->outputbind, 0);
    EXPECT_EQ(p->params[3], 4.0f);
    // setpostfx has cleared the chain before it finds the name unknown
    runscript("setpostfx alsounknown");
    EXPECT_EQ(postfxpasscount(), 0);
    EXPECT_TRUE(consolecontains("no such postfx shader: alsounknown"));
    runscript("addpostfx pfxpass; setpostfx \"\"");
    EXPECT_EQ(postfxpasscount(), 0);
    // without rectangle textures nothing is added and nothing printed
    shadercaps.texrect = false;
    // An unchanged line count shows that even the unknown name below goes unreported: the
    // capability is tested before the name. SetUp turns the flag on again for the next test.
    int lines = consolelines.count;
    runscript("addpostfx pfxpass; setpostfx pfxpass; addpostfx nosuchpass");
    EXPECT_EQ(postfxpasscount(), 0);
    EXPECT_EQ(consolelines.count, lines);
}

// ---- on a GL context ----

int fbogens = 0;
// Holds the real entry point while the counting wrapper occupies the global function pointer. It
// has to be filled before the pointer is replaced, or the wrapper would have nothing to forward
// to.
PFNGLGENFRAMEBUFFERSEXTPROC realgenframebuffers = nullptr;
// Counts calls, not names: one call asking for several framebuffers adds 1. APIENTRY must match
// the pointer's calling convention on platforms where that differs from the default.
void APIENTRY countgenframebuffers(GLsizei n, GLuint *ids)
{
    fbogens++;
    realgenframebuffers(n, ids);
}

// The test parameter is the render path handed to the context, so every test here runs once for
// each value listed in the instantiation below.
class PostfxFrames : public testing::TestWithParam<int>
{
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test draws without a
    // context or without the invert shader.
    void SetUp() override
    {
        if(!context.open(GetParam(), W, H))
            FAIL() << context.failure;
        workingdirectory here(PROJECT_SOURCE_DIR);
        readshaderdefs();
        ASSERT_NE(findshader("invert"), nullptr);
        if(glcaps.hasfbo)
        {
            realgenframebuffers = glGenFramebuffersEXT_;
            glGenFramebuffersEXT_ = countgenframebuffers;
        }
    }
    // Puts the real entry point back, so that code run after this test no longer goes through the
    // counter.
    void TearDown() override
    {
        if(realgenframebuffers)
            glGenFramebuffersEXT_ = realgenframebuffers;
    }

    // Coloured bands and a shaded quad, drawn without a shader.
    static void drawscene()
    {
        unbindshader();
        glViewport(0, 0, W, H);
        // glClear obeys the scissor box, so the test has to be off for the background to reach
        // every pixel.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.2f, 0.4f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        const float bands[3][3] = {{1, 0, 0}, {0, 1, 0.5f}, {0.1f, 0.1f, 0.9f}};
        // The bands start at x = 0, 40 and 80, each 40 wide and 60 high. The last quarter of the
        // lower half keeps the background colour, so the frame has flat areas as well as the
        // quad's gradient.
        for(int i = 0; i < 3; i++)
        {
            glScissor(i * W / 4, 0, W / 4, H / 2);
            glClearColor(bands[i][0], bands[i][1], bands[i][2], 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
        // With both matrices at identity the vertices are clip coordinates: 0..1 covers the upper
        // right quarter of the frame, clear of the bands.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glBegin(GL_TRIANGLE_STRIP);
        glColor3f(1, 1, 0);
        glVertex2f(0, 0);
        glColor3f(0, 1, 1);
        glVertex2f(1, 0);
        glColor3f(1, 0, 1);
        glVertex2f(0, 1);
        glColor3f(0, 0, 0);
        glVertex2f(1, 1);
        glEnd();
        // The current colour is lasting GL state; left at the last vertex's black, it could darken
        // whatever is drawn next with it.
        glColor3f(1, 1, 1);
    }
    static std::string readframe()
    {
        // Rows are 160 * 3 = 480 bytes, a multiple of GL's default pack alignment of 4, so no
        // padding is written. A width whose rows are not a multiple of 4 would overrun this buffer
        // unless the alignment is set to 1.
        std::string pixels(size_t(W) * H * 3, '\0');
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, &pixels[0]);
        return pixels;
    }
    // GL's bottom row comes first while PPM expects the top one, so the picture is stored upside
    // down. Negation works pixel by pixel and the result is compared in the same order, so the
    // flip cancels out.
    std::string writeppm(const std::string &name, const std::string &pixels)
    {
        return files.write(name, "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n" + pixels);
    }

    static constexpr int W = 160, H = 120;
    shadercontext context;
    scratchdir files;
};

TEST_P(PostfxFrames, InvertingPassGivesTheNegatedFrameWithoutAFramebufferObject)
{
    REQUIRE_TOOL("convert");
    runscript("setpostfx invert");
    ASSERT_EQ(postfxpasscount(), 1);
    drawscene();
    const std::string plain = readframe();
    runpostfx();
    const std::string inverted = readframe();
    std::string negated;
    // The RGB: output is raw bytes without a header, which lets it be compared directly with what
    // glReadPixels returned.
    ASSERT_TRUE(runcommand("convert " + shellquote(writeppm("plain.ppm", plain)) + " -negate -depth 8 RGB:-", negated));
    ASSERT_EQ(negated.size(), plain.size());
    EXPECT_TRUE(inverted == negated) << "the inverted frame differs from ImageMagick's negation";
    // Rules out a match in which neither the pass nor the tool changed anything.
    EXPECT_NE(inverted, plain);
    // one pass draws straight to the screen
    EXPECT_EQ(fbogens, 0);
    EXPECT_EQ(postfxframebuffer(), 0u);
    EXPECT_EQ(postfxtexturecount(), 1);
}

TEST_P(PostfxFrames, PassesThroughBindingsWithAndWithoutFramebufferObjects)
{
    // Both ways of feeding one pass's result to the next are run. Clearing glcaps.hasfbo makes the
    // chain do without a framebuffer object even where the driver offers one.
    for(bool fbo : {true, false})
    {
        if(fbo && !glcaps.hasfbo)
            continue;
        bool had = glcaps.hasfbo;
        glcaps.hasfbo = fbo;
        // three inversions through bindings 1 and 2: the frame negated
        runscript("clearpostfx; addpostfx invert 1 0 0; addpostfx invert 2 0 1; addpostfx invert 0 0 2");
        // The number of passes is odd on purpose: two inversions would give back the drawn scene,
        // which could not be told from a chain that did nothing.
        ASSERT_EQ(postfxpasscount(), 3);
        drawscene();
        std::string negated = readframe();
        // The subtraction is done on unsigned values because char may be signed. Working it out
        // here also spares this test the need for ImageMagick.
        for(char &c : negated)
            c = char(255 - (unsigned char)c);
        runpostfx();
        EXPECT_TRUE(readframe() == negated) << (fbo ? "with" : "without") << " a framebuffer object";
        if(fbo)
        {
            EXPECT_EQ(fbogens, 1);
            EXPECT_NE(postfxframebuffer(), 0u);
            // made once, kept for the next frame
            runpostfx();
            EXPECT_EQ(fbogens, 1);
        }
        // The chain must leave the window's own framebuffer, name 0, bound. Starting at -1 keeps a
        // query that wrote nothing from passing as 0.
        GLint bound = -1;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
        EXPECT_EQ(bound, 0);
        // The next round's skip test reads this flag, so the value forced above must not stay.
        glcaps.hasfbo = had;
    }
}

TEST_P(PostfxFrames, ResizingDropsThePoolAndTheNextRunMakesNewTextures)
{
    runscript("setpostfx invert");
    drawscene();
    runpostfx();
    ASSERT_EQ(postfxtexturecount(), 1);
    GLint width = 0;
    glBindTexture(GL_TEXTURE_RECTANGLE, postfxtextureat(0));
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, W);
    // A second run at the same size has to reuse the pooled texture, so the count does not grow.
    runpostfx();
    EXPECT_EQ(postfxtexturecount(), 1);
    // the window's surface reports another size
    screensurface->w = W / 2;
    // Only the reported width changes; the window itself stays 160 wide. A count of 1 afterwards,
    // with a width of 80, shows that the old texture was replaced and not merely joined by a
    // second one.
    runpostfx();
    screensurface->w = W;
    ASSERT_EQ(postfxtexturecount(), 1);
    glBindTexture(GL_TEXTURE_RECTANGLE, postfxtextureat(0));
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, W / 2);
    runscript("clearpostfx");
    EXPECT_EQ(postfxtexturecount(), 0);
}

// googletest accepts only letters, digits and underscores in a parameter's name, so path 2 becomes
// "path2". Both parameterised suites share this function.
std::string pathname(const testing::TestParamInfo<int> &info)
{
    return "path" + std::to_string(info.param);
}
// Path 0 is left out because shaders are only recorded there and would leave no pixels to compare.
INSTANTIATE_TEST_SUITE_P(Paths, PostfxFrames, testing::Values(1, 2, 3), pathname);

class BlurShaders : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        if(!context.open(GetParam(), SIZE, SIZE))
            FAIL() << context.failure;
    }
    // Window and texture share this size, so each pixel's centre falls on a texel's centre and the
    // kernel's offsets are the only source of filtering between texels.
    static constexpr int SIZE = 64;
    shadercontext context;
};

// Linear filtering's share of the texel at 0 for a sample d texels away.
double hat(double d)
{
    // A sample 0.25 texels away takes 0.75 of the texel, and one that is a whole texel or more
    // away takes nothing.
    return d < -1 || d > 1 ? 0 : 1 - (d < 0 ? -d : d);
}

TEST_P(BlurShaders, ABrightLineSpreadsAsTheKernelSays)
{
    workingdirectory here(PROJECT_SOURCE_DIR);
    readshaderdefs();
    const int line = SIZE / 2;
    float weights[8], offsets[8];
    gaussweights(3, 1.0f, weights, offsets);
    for(GLenum target : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_RECTANGLE)})
        for(int axis = 0; axis < 2; axis++)
        {
            // white along the other axis at `line`, black elsewhere
            std::vector<unsigned char> texels(size_t(SIZE) * SIZE * 3, 0);
            // Axis 0 blurs along x, so its line is the column x = 32; axis 1 gets the row y = 32.
            // The line always crosses the direction of the blur.
            for(int i = 0; i < SIZE; i++)
            {
                size_t at = axis == 0 ? size_t(i) * SIZE + line : size_t(line) * SIZE + i;
                texels[at * 3] = texels[at * 3 + 1] = texels[at * 3 + 2] = 255;
            }
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(target, texture);
            glTexImage2D(target, 0, GL_RGB, SIZE, SIZE, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
            // Linear filtering is what lets one tap read two texels in their right shares. The
            // minifying filter must be set too: a 2D texture's default wants mipmaps, and without
            // them it would be incomplete.
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            bool rect = target == GL_TEXTURE_RECTANGLE;
            // Rectangle textures are addressed in texels, so their offsets are divided by 1; 2D
            // coordinates run from 0 to 1, so one texel is 1/64.
            bindblurpass(axis, rect ? 1 : SIZE, 3, weights, offsets, target);
            ASSERT_NE(curshader, nullptr);
            glViewport(0, 0, SIZE, SIZE);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            float extent = rect ? float(SIZE) : 1.0f;
            glBegin(GL_TRIANGLE_STRIP);
            glTexCoord2f(0, 0);
            glVertex2f(-1, -1);
            glTexCoord2f(extent, 0);
            glVertex2f(1, -1);
            glTexCoord2f(0, extent);
            glVertex2f(-1, 1);
            glTexCoord2f(extent, extent);
            glVertex2f(1, 1);
            glEnd();
            std::vector<unsigned char> pixels(size_t(SIZE) * SIZE * 3, 0);
            glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
            glDeleteTextures(1, &texture);
            // The farthest tap lies less than 6 texels out and filtering adds less than one more,
            // so the pixels from 7 to 10 away are expected to be black and check that nothing
            // spreads too far.
            for(int x = line - 10; x <= line + 10; x++)
            {
                // Adds up each tap's share of the line as seen from a pixel d away. At d = 0 only
                // the centre tap touches it, giving about 0.086 * 255 = 21.9; at d = 1 the first
                // side tap alone gives the same value.
                double d = x - line, want = weights[0] * hat(d);
                for(int k = 1; k <= 3; k++)
                    want += weights[k] * (hat(d + offsets[k]) + hat(d - offsets[k]));
                // Reads across the line at row or column 16. Any would do, since the picture does
                // not vary along the line.
                size_t at = axis == 0 ? size_t(SIZE / 4) * SIZE + x : size_t(x) * SIZE + SIZE / 4;
                EXPECT_NEAR(pixels[at * 3 + 1], 255 * want, 3) << (rect ? "rect" : "2D") << " axis " << axis << " at " << d;
            }
        }
}

TEST_P(BlurShaders, EveryRadiusAxisAndTargetIsDefinedAndBound)
{
    workingdirectory here(PROJECT_SOURCE_DIR);
    readshaderdefs();
    float weights[8], offsets[8];
    gaussweights(3, 1.0f, weights, offsets);
    // Covers 7 radii, 2 axes and 2 targets, 28 shaders in all, including those that no other test
    // here draws with.
    for(int radius = 1; radius <= 7; radius++)
        for(int axis = 0; axis < 2; axis++)
            for(GLenum target : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_RECTANGLE)})
            {
                char name[32];
                // 'x' + axis gives 'x' or 'y', so the names run from "blurx1" to "blury7rect".
                snprintf(name, sizeof(name), "blur%c%d%s", 'x' + axis, radius, target == GL_TEXTURE_RECTANGLE ? "rect" : "");
                shaderrecord *s = findshader(name);
                ASSERT_NE(s, nullptr) << name;
                bindblurpass(axis, target == GL_TEXTURE_RECTANGLE ? 1 : 64, radius, weights, offsets, target);
                // What gets bound is the record's detailshader, so the comparison goes through
                // that and not through the record itself.
                EXPECT_EQ(curshader, s->detailshader) << name;
            }
    // A shader that failed to compile may still have a record, so the console is searched for
    // errors as well.
    EXPECT_FALSE(consolecontains("GLSL ERROR"));
    EXPECT_FALSE(consolecontains("COMPILE ERROR"));
}
INSTANTIATE_TEST_SUITE_P(Paths, BlurShaders, testing::Values(1, 2, 3), pathname);

TEST(PostfxClient, TheGameFrameIsInvertedByTheChainAfterTheScene)
{
    REQUIRE_TOOL("convert");
    virtualdisplay display("800x600x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    // the new map's ground and the sky box are drawn with the fallback
    // texture, which the home gives the fog colour (0x8099B3 by default):
    // the whole game view is that colour
    const struct
    {
        const char *chain, *shot;
        // The second colour is 255 minus the first in each channel: 0x80 becomes 0x7F, 0x99
        // becomes 0x66 and 0xB3 becomes 0x4C.
        int colour[3];
    } runs[] = {{"", "plain.png", {0x80, 0x99, 0xB3}}, {"setpostfx invert; ", "inverted.png", {0x7F, 0x66, 0x4C}}};
    for(const auto &run : runs)
    {
        // A new client for each run keeps the first run's chain and files out of the second.
        clientrun client;
        std::filesystem::create_directories(client.home.path / "packages" / "textures");
        ASSERT_TRUE(runsilently("convert -size 64x64 xc:'#8099B3' " + shellquote(client.homefile("packages/textures/notexture.png"))));
        // The chain is set up before the scene is shown. The screenshot is delayed so that frames
        // can be drawn first, and the quit comes later still, or the shot would never be taken.
        clientresult r = client.run({"-t0", "-w320", "-h240",
                                     std::string("-x") + run.chain + "mainmenu 0; crosshairsize 0; sleep 1000 [screenshot " + run.shot + "]; sleep 1500 [quit]"});
        ASSERT_TRUE(r.exited) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::string pixel;
        // (160, 120) is the middle of the 320x240 view, where the crosshair would be; the script
        // sets its size to 0 so that this pixel shows the scene.
        ASSERT_TRUE(runcommand("convert " + shellquote(client.homefile(run.shot)) + " -crop 1x1+160+120 -depth 8 RGB:-", pixel));
        ASSERT_EQ(pixel.size(), 3u);
        for(int i = 0; i < 3; i++)
            EXPECT_EQ((unsigned char)pixel[i], run.colour[i]) << run.shot << " channel " << i;
    }
}

} // namespace
