// Tests of the fixed-function texture units on Mesa's llvmpipe under a private Xvfb: the calls sent, counted at the entry points, the state read back from GL, the unit count and a drawn quad.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/shader/texunits.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"

// Drives the texture unit functions and compares three views of the result: the glTexEnv calls
// sent, the cached texunitstate and the values GL reports back. The fixture opens a fresh context
// and points glTexEnvi_ and glTexEnvfv_ at counting wrappers, which record a call and pass it on,
// so the GL state stays real. Tests that look at counts clear the record first where earlier calls
// would blur it. Two tests step outside this pattern: one replaces the integer query to pretend
// other unit counts, the other draws a quad and measures a screenshot.
extern int32_t caustics, lightmodels;

namespace
{

std::vector<std::pair<GLenum, GLint>> sent;
int colourcalls = 0;

// The call is recorded before it is passed on, so an enum the driver refuses still shows up in the
// record. That lets the four-source test check what was sent on a driver without that extension.
void APIENTRY counttexenvi(GLenum target, GLenum name, GLint value)
{
    sent.push_back({name, value});
    glTexEnvi(target, name, value);
}

// Colour calls have their own counter because they carry four floats and do not fit the name and
// value pairs of the other record.
void APIENTRY counttexenvfv(GLenum target, GLenum name, const GLfloat *values)
{
    colourcalls++;
    glTexEnvfv(target, name, values);
}

bool wassent(GLenum name)
{
    for(const auto &s : sent)
        if(s.first == name)
            return true;
    return false;
}

// Reads the unit that is active in GL, so a test relies on the call before it having left its own
// unit selected. The -1 start value makes a refused query differ from the enums and scales
// expected here.
GLint envi(GLenum name)
{
    GLint value = -1;
    glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
    return value;
}

float envf(GLenum name)
{
    GLfloat value = -1;
    glGetTexEnvfv(GL_TEXTURE_ENV, name, &value);
    return value;
}

class TexUnits : public testing::Test
{
protected:
    void SetUp() override
    {
        // FAIL leaves SetUp at once and gtest then skips the test body, so no test runs without a
        // context.
        if(!context.open(0))
            FAIL() << context.failure;
        ASSERT_GE(maxtmus, 2) << "the driver offers fewer than two units";
        // The wrappers go in after the context is open and the counters are cleared last, so a
        // test starts from zero sent calls.
        glTexEnvi_ = counttexenvi;
        glTexEnvfv_ = counttexenvfv;
        sent.clear();
        colourcalls = 0;
    }
    void TearDown() override
    {
        glTexEnvi_ = glTexEnvi;
        glTexEnvfv_ = glTexEnvfv;
    }
    shadercontext context;
};

// A formula without a scale suffix leaves the unit's scale alone. The 2 from the first formula
// therefore survives "= T", and the same formula gives scale 1 once plaintexunit has put it back.
TEST_F(TexUnits, AScaleSetByAFormulaStaysUntilPlaintexunit)
{
    combinetexunit(0, "P * T x 2", nullptr);
    EXPECT_EQ(envf(GL_RGB_SCALE), 2.0f);
    combinetexunit(0, "= T", nullptr);
    EXPECT_EQ(envi(GL_COMBINE_RGB), GL_REPLACE);
    EXPECT_EQ(envf(GL_RGB_SCALE), 2.0f);
    plaintexunit(0);
    EXPECT_EQ(envi(GL_TEXTURE_ENV_MODE), GL_MODULATE);
    EXPECT_EQ(envf(GL_RGB_SCALE), 1.0f);
    combinetexunit(0, "= T", nullptr);
    EXPECT_EQ(envf(GL_RGB_SCALE), 1.0f);
    EXPECT_EQ(texunitstate(0)->rgb.scale, 1);
}

TEST_F(TexUnits, DefaultsOnAFreshUnitSendAllButTheFourthSourceThenNothing)
{
    resettexunits();
    // The remainder keeps the index below maxtmus; with the two or more units that SetUp demands,
    // it is unit 1.
    combinetexunit(1 % maxtmus, nullptr, nullptr);
    // 17 fits one mode, two combine modes, three sources and three operands for both colour and
    // alpha, and two scales: 1 + 2 + 6 + 6 + 2.
    EXPECT_EQ(sent.size(), 17u);
    EXPECT_FALSE(wassent(GL_SOURCE3_RGB_NV));
    EXPECT_FALSE(wassent(GL_OPERAND3_ALPHA_NV));
    EXPECT_EQ(envi(GL_TEXTURE_ENV_MODE), GL_COMBINE);
    const std::pair<GLenum, GLint> want[] = {
        {GL_COMBINE_RGB, GL_MODULATE},      {GL_SOURCE0_RGB, GL_TEXTURE},      {GL_SOURCE1_RGB, GL_PREVIOUS},
        {GL_SOURCE2_RGB, GL_CONSTANT},      {GL_OPERAND0_RGB, GL_SRC_COLOR},   {GL_OPERAND2_RGB, GL_SRC_ALPHA},
        {GL_COMBINE_ALPHA, GL_MODULATE},    {GL_SOURCE2_ALPHA, GL_CONSTANT},   {GL_OPERAND0_ALPHA, GL_SRC_ALPHA},
        {GL_OPERAND1_ALPHA, GL_SRC_ALPHA},
    };
    for(const auto &w : want)
        EXPECT_EQ(envi(w.first), w.second) << std::hex << w.first;
    // The cache holds a value for the fourth source although it was not sent, so the cache and the
    // calls must be checked apart.
    EXPECT_EQ(texunitstate(1 % maxtmus)->rgb.sources[3], GL_ZERO);
    // With the record emptied, the same defaults again must produce no call at all, because the
    // cache already matches.
    sent.clear();
    combinetexunit(1 % maxtmus, nullptr, nullptr);
    EXPECT_TRUE(sent.empty());
}

// The trailing 4 in "TCP14" selects the four-source mode; "TCP1" names the same four sources
// without it. The source 1 is expressed as GL_ZERO with a one-minus operand, which gives 1 - 0 =
// 1.
TEST_F(TexUnits, FourSourceModeSendsTheFourthSourceOnlyWithTheFour)
{
    resettexunits();
    combinetexunit(0, "TCP1", nullptr);
    EXPECT_FALSE(wassent(GL_SOURCE3_RGB_NV));
    EXPECT_EQ(texunitstate(0)->rgb.sources[3], GL_ZERO);
    EXPECT_EQ(texunitstate(0)->rgb.operands[3], GL_ONE_MINUS_SRC_COLOR);
    sent.clear();
    // Resetting again makes the second formula send its full state. Otherwise values cached from
    // "TCP1" could be left out and the search below would miss them.
    resettexunits();
    combinetexunit(0, "TCP14", nullptr);
    EXPECT_EQ(texunitstate(0)->mode, GL_COMBINE4_NV);
    const std::pair<GLenum, GLint> want[] = {
        {GL_TEXTURE_ENV_MODE, GL_COMBINE4_NV}, {GL_COMBINE_RGB, GL_ADD},          {GL_SOURCE0_RGB, GL_TEXTURE},
        {GL_SOURCE1_RGB, GL_PRIMARY_COLOR},    {GL_SOURCE2_RGB, GL_PREVIOUS},     {GL_SOURCE3_RGB_NV, GL_ZERO},
        {GL_OPERAND3_RGB_NV, GL_ONE_MINUS_SRC_COLOR}, {GL_SOURCE3_ALPHA_NV, GL_ZERO}, {GL_OPERAND3_ALPHA_NV, GL_ONE_MINUS_SRC_ALPHA},
    };
    for(const auto &w : want)
    {
        bool found = false;
        for(const auto &s : sent)
            found = found || s == w;
        EXPECT_TRUE(found) << std::hex << w.first << " " << w.second;
    }
    // Reading the state back needs a driver with the extension, while the checks on the cache and
    // the sent calls above hold without it.
    if(glcaps.hastexenvcombine4)
    {
        EXPECT_EQ(envi(GL_TEXTURE_ENV_MODE), GL_COMBINE4_NV);
        EXPECT_EQ(envi(GL_SOURCE3_RGB_NV), GL_ZERO);
        EXPECT_EQ(envi(GL_OPERAND3_RGB_NV), GL_ONE_MINUS_SRC_COLOR);
    }
}

TEST_F(TexUnits, FormulaArgumentsAndModifiers)
{
    struct formulacase
    {
        // One of the two formulas is null in each row, and alphapart says which half of the unit
        // to inspect. A source of -1 marks an argument the formula does not use, and its operand
        // is skipped with it.
        const char *rgb, *alpha;
        GLint combine, sources[3], operands[3], scale;
        bool alphapart;
    } cases[] = {
        {nullptr, "Ka * C~a", GL_MODULATE, {GL_CONSTANT, GL_PRIMARY_COLOR, -1}, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, -1}, 1, true},
        {"T , P @ Pa", nullptr, GL_INTERPOLATE, {GL_TEXTURE, GL_PREVIOUS, GL_PREVIOUS}, {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA}, 1, false},
        {"$1 , $0 @ Ca", nullptr, GL_INTERPOLATE, {GL_TEXTURE1, GL_TEXTURE0, GL_PRIMARY_COLOR}, {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA}, 1, false},
        {"1 , C @ T", nullptr, GL_INTERPOLATE, {GL_ZERO, GL_PRIMARY_COLOR, GL_TEXTURE}, {GL_ONE_MINUS_SRC_COLOR, GL_SRC_COLOR, GL_SRC_COLOR}, 1, false},
        {"TPC3", nullptr, GL_MODULATE_ADD_ATI, {GL_TEXTURE, GL_PREVIOUS, GL_PRIMARY_COLOR}, {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_COLOR}, 1, false},
        {"P * Ta x 4", nullptr, GL_MODULATE, {GL_PREVIOUS, GL_TEXTURE, -1}, {GL_SRC_COLOR, GL_SRC_ALPHA, -1}, 4, false},
        {nullptr, "Pa - Ta", GL_SUBTRACT, {GL_PREVIOUS, GL_TEXTURE, -1}, {GL_SRC_ALPHA, GL_SRC_ALPHA, -1}, 1, true},
        {"C * T x 3", nullptr, GL_MODULATE, {GL_PRIMARY_COLOR, GL_TEXTURE, -1}, {GL_SRC_COLOR, GL_SRC_COLOR, -1}, 1, false},
    };
    for(const formulacase &c : cases)
    {
        // Puts the scale back to 1 before each row. Without it the 4 from "P * Ta x 4" would still
        // be there for "C * T x 3", whose expected scale is 1.
        plaintexunit(0);
        combinetexunit(0, c.rgb, c.alpha);
        const texunitpart &p = c.alphapart ? texunitstate(0)->alpha : texunitstate(0)->rgb;
        const char *label = c.rgb ? c.rgb : c.alpha;
        EXPECT_EQ(p.combine, c.combine) << label;
        for(int i = 0; i < 3; i++)
            if(c.sources[i] >= 0)
            {
                EXPECT_EQ(p.sources[i], c.sources[i]) << label << " source " << i;
                EXPECT_EQ(p.operands[i], c.operands[i]) << label << " operand " << i;
            }
        // an unusable scale digit leaves the scale as it was
        EXPECT_EQ(p.scale, c.scale) << label;
        // Two sources and the second operand are read back as a sample that the cache agrees with
        // GL; the third name is an operand, hence its comparison with operands[1].
        GLenum names[3] = {GLenum(c.alphapart ? GL_SOURCE0_ALPHA : GL_SOURCE0_RGB), GLenum(c.alphapart ? GL_SOURCE1_ALPHA : GL_SOURCE1_RGB),
                           GLenum(c.alphapart ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB)};
        EXPECT_EQ(envi(names[0]), p.sources[0]) << label;
        EXPECT_EQ(envi(names[1]), p.sources[1]) << label;
        EXPECT_EQ(envi(names[2]), p.operands[1]) << label;
    }
}

TEST_F(TexUnits, ScalesAndColourSendOnlyChanges)
{
    plaintexunit(0);
    sent.clear();
    // A scale of 0 sends nothing for that half. From scales of 1 and 1, the call (4, 0) sends the
    // colour scale alone, and (4, 2) then adds just the alpha scale, giving two calls in total.
    texunitscales(0, 4, 0);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(envf(GL_RGB_SCALE), 4.0f);
    texunitscales(0, 4, 2);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(envf(GL_ALPHA_SCALE), 2.0f);
    texunitcolor(0, 0.5f, 0.25f, 0, 1);
    texunitcolor(0, 0.5f, 0.25f, 0, 1);
    EXPECT_EQ(colourcalls, 1);
    GLfloat colour[4] = {0, 0, 0, 0};
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    EXPECT_EQ(colour[1], 0.25f);
    // NaN compares unequal even to itself, so a cached NaN never counts as unchanged and both
    // calls are sent: one earlier call plus two makes three.
    texunitcolor(0, NAN, 0, 0, 1);
    texunitcolor(0, NAN, 0, 0, 1);
    EXPECT_EQ(colourcalls, 3);
}

TEST_F(TexUnits, NothingIsSentOnShaderPathsOrForUnitsPastTheCount)
{
    // Copies of the first and last cache entries are compared byte by byte at the end, as a
    // refused call must leave the cache alone too, not just GL.
    texunitcache before[2];
    memcpy(&before[0], texunitstate(0), sizeof(texunitcache));
    memcpy(&before[1], texunitstate(MAXTEXUNITS - 1), sizeof(texunitcache));
    renderpath = 2;
    combinetexunit(0, "P * T x 2", "= Pa");
    plaintexunit(0);
    texunitscales(0, 2, 2);
    texunitcolor(0, 1, 1, 1, 1);
    renderpath = 0;
    int saved = maxtmus;
    // Lowering the count by one puts unit MAXTEXUNITS - 1 past the count but still inside the
    // cache array. The indices -1 and MAXTEXUNITS test both sides beyond the array.
    maxtmus = MAXTEXUNITS - 1;
    combinetexunit(MAXTEXUNITS - 1, "P * T x 2", nullptr);
    plaintexunit(-1);
    combinetexunit(MAXTEXUNITS, nullptr, nullptr);
    texunitcolor(MAXTEXUNITS - 1, 1, 1, 1, 1);
    maxtmus = saved;
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(colourcalls, 0);
    EXPECT_EQ(memcmp(&before[0], texunitstate(0), sizeof(texunitcache)), 0);
    EXPECT_EQ(memcmp(&before[1], texunitstate(MAXTEXUNITS - 1), sizeof(texunitcache)), 0);
}

GLint reportedunits = 0;
// Answers just the unit count query and hands the others to the driver, so the rest of
// counttexunits sees real values.
void APIENTRY fakeunits(GLenum name, GLint *value)
{
    if(name == GL_MAX_TEXTURE_UNITS)
        *value = reportedunits;
    else
        glGetIntegerv(name, value);
}

TEST_F(TexUnits, CountIsLimitedAndFewUnitsSwitchFeaturesOff)
{
    glGetIntegerv_ = fakeunits;
    struct countcase
    {
        GLint reported;
        // Expected results: 16 reported units are cut to 8, 3 stay 3, and -5 is raised to 1. A
        // single unit turns lights, water and masks off and sets lightmodels to 0. These globals
        // carry over from row to row, so the order of the rows matters.
        int maxtmus, nolights, lightmodels;
    } cases[] = {
        {16, 8, 0, 1},
        {3, 3, 0, 1},
        {-5, 1, 1, 0},
        {1, 1, 1, 0},
    };
    for(const countcase &c : cases)
    {
        reportedunits = c.reported;
        counttexunits();
        EXPECT_EQ(maxtmus, c.maxtmus) << c.reported;
        EXPECT_EQ(nolights, c.nolights) << c.reported;
        EXPECT_EQ(nowater, c.nolights) << c.reported;
        EXPECT_EQ(nomasks, c.nolights) << c.reported;
        EXPECT_EQ(lightmodels, c.lightmodels) << c.reported;
    }
    // every counted unit was reset to a plain modulate
    reportedunits = 4;
    sent.clear();
    counttexunits();
    EXPECT_EQ(sent.size(), 4u * 3u);
    // Without the combine extension the count is 0, even though the fake query still reports four
    // units.
    glcaps.hastexenvcombine = false;
    counttexunits();
    EXPECT_EQ(maxtmus, 0);
    glGetIntegerv_ = glGetIntegerv;
}

// Draws a quad with a grey texture of 64 on unit 0 and shows it; the
// centre pixel of ImageMagick's import of the window, -1 when it fails.
int showgreyquad(const char *formula, const scratchdir &dir)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const unsigned char grey[4] = {64, 64, 64, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
    // The default minifying filter needs mipmaps, and a texture with one level would then be
    // incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glEnable(GL_TEXTURE_2D);
    // With both matrices at identity, the corners at -1 and 1 cover the whole window, so the
    // centre pixel lies inside the quad.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    combinetexunit(0, formula, "= Ta");
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
    // The screenshot is taken from the window by another program, so the frame has to be swapped
    // to the front and finished before import runs.
    SDL_GL_SwapBuffers();
    glFinish();
    const std::string shot = dir.file("shot.png");
    if(!runsilently("import -window 'texunit quad' " + shellquote(shot) + " 2>/dev/null"))
        return -1;
    std::string pixel;
    const std::string crop = std::to_string(1) + "x1+" + std::to_string(scr_w / 2) + "+" + std::to_string(scr_h / 2);
    if(!runcommand("convert " + shellquote(shot) + " -crop " + crop + " -depth 8 RGB:-", pixel) || pixel.size() != 3)
        return -1;
    // Returns the green byte of the three. The cast matters for the doubled quad: 128 in a signed
    // char would come out as -128.
    return (unsigned char)pixel[1];
}

TEST_F(TexUnits, DoubledScaleShowsTwiceAsBrightInAScreenshot)
{
    REQUIRE_TOOL("import");
    REQUIRE_TOOL("convert");
    // The caption is how import finds the window, so it must equal the name in showgreyquad.
    SDL_WM_SetCaption("texunit quad", nullptr);
    scratchdir dir;
    // The plain formula must be drawn first, because the scale of 2 would stay on the unit. White
    // times 64 shows as 64, and doubled as about 128; a failed screenshot gives -1 and misses the
    // first range.
    int plain = showgreyquad("P * T", dir);
    int doubled = showgreyquad("P * T x 2", dir);
    EXPECT_NEAR(plain, 64, 1);
    EXPECT_NEAR(doubled, 2 * plain, 2);
}

} // namespace
