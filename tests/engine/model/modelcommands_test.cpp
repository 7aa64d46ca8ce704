// The model-wide commands: their registration, what each stores on the model being loaded or on all its skins, and their refusal outside a load.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/model/animmodel.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/core/glcaps.h"
#include "engine/script/ident.h"
#include "engine/texture/texture.h"
#include "tests/support/consolecapture.h"
#include "tests/support/scriptrun.h"

namespace
{

// An md3 model with two parts of two skins each, made the model being
// loaded; no files are read.
class ModelCommands : public testing::Test
{
protected:
    // Owned by the fixture: created in SetUp, deleted in TearDown.
    md3 *model = nullptr;
    void SetUp() override
    {
        model = new md3("box");
        for(int i = 0; i < 2; i++)
            initskins(model->addpart(), fallbacktexture, fallbacktexture, 2);
        // The commands find their target through this global, so it has to be set before a script
        // runs.
        loadingmodel = model;
    }
    void TearDown() override
    {
        // Cleared before the delete, so no command can reach the freed model.
        loadingmodel = nullptr;
        delete model;
    }
    // Every skin of every part satisfies the check.
    template<class Check>
    void everyskin(Check check)
    {
        for(modelpart *p : model->parts)
        {
            // The exact count also keeps the check from passing on a part without skins. A failure
            // here returns from this helper only, not from the calling test.
            ASSERT_EQ(p->skins.length(), 2);
            for(const modelskin &s : p->skins)
                check(s);
        }
    }
};

TEST(ModelCommandsRegistration, TheTwentyThreeInTheirOrderAndSignatures)
{
    const struct
    {
        // The signature has one letter per argument, so "iif" takes two integers and a float, and
        // an empty one takes nothing.
        const char *name, *signature;
    } commands[] = {
        {"mdlcullface", "i"}, {"mdlcollide", "i"},   {"mdlellipsecollide", "i"}, {"mdlspec", "i"},      {"mdlambient", "i"},
        {"mdlalphatest", "f"}, {"mdlalphablend", "i"}, {"mdlalphadepth", "i"},   {"mdldepthoffset", "i"}, {"mdlglow", "iif"},
        {"mdlglare", "ff"},   {"mdlenvmap", "ffs"},  {"mdlfullbright", "f"},   {"mdlshader", "s"},    {"mdlspin", "ff"},
        {"mdlscale", "i"},    {"mdltrans", "fff"},   {"mdlyaw", "f"},          {"mdlpitch", "f"},     {"mdlshadow", "i"},
        {"mdlbb", "fff"},     {"mdlextendbb", "fff"}, {"mdlname", ""},
    };
    // Starts below 0 so that a first index of 0 still counts as greater.
    int last = -1;
    for(const auto &c : commands)
    {
        identifier *id = findident(c.name);
        // Has to be an ASSERT, because id is dereferenced in the lines after it.
        ASSERT_NE(id, nullptr) << c.name;
        EXPECT_EQ(id->kind, ID_COMMAND) << c.name;
        EXPECT_STREQ(id->signature, c.signature) << c.name;
        // Only the order matters: other identifiers may lie between two of these.
        EXPECT_GT(id->index, last) << c.name << " is registered out of order";
        last = id->index;
    }
}

TEST_F(ModelCommands, PercentagesAndTheirZeroValues)
{
    const struct
    {
        const char *script;
        // The argument is a percentage, so 150 gives 1.5. Zero and a missing argument both mean
        // the default of 0.3, while a negative value is a real value and is cut to 0.
        float scale;
    } scales[] = {{"mdlscale 0", 0.3f}, {"mdlscale -5", 0}, {"mdlscale 150", 1.5f}, {"mdlscale", 0.3f}};
    for(const auto &c : scales)
    {
        runscripttext(c.script);
        EXPECT_FLOAT_EQ(model->scale, c.scale) << c.script;
    }
    // With no argument each command falls back to its own default, 100 percent for mdlspec and 30
    // for mdlambient.
    runscripttext("mdlspec; mdlambient");
    everyskin([](const modelskin &s) {
        EXPECT_FLOAT_EQ(s.specular, 1.0f);
        EXPECT_FLOAT_EQ(s.ambient, 0.3f);
    });
    runscripttext("mdlspec 250; mdlambient -1");
    everyskin([](const modelskin &s) {
        EXPECT_FLOAT_EQ(s.specular, 2.5f);
        EXPECT_FLOAT_EQ(s.ambient, 0);
    });
}

TEST_F(ModelCommands, GlowDeltaAndPulse)
{
    const struct
    {
        const char *script;
        // The delta is the second percentage less the first: 50 and 150 give 0.5 and 1.5 - 0.5 =
        // 1. The pulse is divided by 1000, so 500 becomes 0.5. With no arguments glow is 3 and the
        // delta 0 - 3 = -3. Negative values become 0.
        float glow, delta, pulse;
    } cases[] = {
        {"mdlglow", 3.0f, -3.0f, 0},
        {"mdlglow 50 150 500", 0.5f, 1.0f, 0.5f},
        {"mdlglow -10 0 -2", 0, 0, 0},
    };
    for(const auto &c : cases)
    {
        runscripttext(c.script);
        everyskin([&](const modelskin &s) {
            EXPECT_FLOAT_EQ(s.glow, c.glow) << c.script;
            EXPECT_FLOAT_EQ(s.glowdelta, c.delta) << c.script;
            EXPECT_FLOAT_EQ(s.glowpulse, c.pulse) << c.script;
        });
    }
}

TEST_F(ModelCommands, AlphaTestIsClampedAndSkinFlagsAreSet)
{
    const struct
    {
        const char *script;
        // The stored threshold is kept between 0 and 1, and 0.25 passes through unscaled since
        // this is not a percentage.
        float stored;
    } cases[] = {{"mdlalphatest 2", 1}, {"mdlalphatest -1", 0}, {"mdlalphatest 0.25", 0.25f}};
    for(const auto &c : cases)
    {
        runscripttext(c.script);
        everyskin([&](const modelskin &s) { EXPECT_FLOAT_EQ(s.alphatest, c.stored) << c.script; });
    }
    // cullface and alphablend start out true, so setting them to 0 shows that the commands reach
    // each skin.
    runscripttext("mdlalphablend 0; mdlcullface 0; mdlfullbright 0.75; mdlglare 2 3; mdlshader nosuchshader");
    everyskin([](const modelskin &s) {
        EXPECT_FALSE(s.alphablend);
        EXPECT_FALSE(s.cullface);
        EXPECT_FLOAT_EQ(s.fullbright, 0.75f);
        EXPECT_FLOAT_EQ(s.specglare, 2);
        EXPECT_FLOAT_EQ(s.glowglare, 3);
        // A name that matches no shader leaves the skin without one.
        EXPECT_EQ(s.shader, nullptr);
    });
}

TEST_F(ModelCommands, ModelFieldsInTheirArgumentOrder)
{
    // The values within each command differ, so two swapped arguments would show up below.
    runscripttext("mdlbb 10 20 0.8; mdlextendbb 1 2 3; mdltrans 4 5 6; mdlspin 30 -15; mdlyaw 90; mdlpitch -45");
    EXPECT_FLOAT_EQ(model->collidexyradius, 10);
    EXPECT_FLOAT_EQ(model->collideheight, 20);
    // The third argument of mdlbb is a fraction of the height and is stored as given, not divided
    // by 100.
    EXPECT_FLOAT_EQ(model->eyeheight, 0.8f);
    EXPECT_FLOAT_EQ(model->bbextend[2], 3);
    EXPECT_FLOAT_EQ(model->translate[1], 5);
    EXPECT_FLOAT_EQ(model->spinyaw, 30);
    EXPECT_FLOAT_EQ(model->spinpitch, -15);
    EXPECT_FLOAT_EQ(model->offsetyaw, 90);
    EXPECT_FLOAT_EQ(model->offsetpitch, -45);
    runscripttext("mdlcollide 0; mdlellipsecollide 1; mdlshadow 0; mdlalphadepth 0; mdldepthoffset 7");
    EXPECT_FALSE(model->collide);
    EXPECT_TRUE(model->ellipsecollide);
    EXPECT_FALSE(model->shadow);
    EXPECT_FALSE(model->alphadepth);
    // The field is a flag, so 7 counts as true.
    EXPECT_TRUE(model->depthoffset);
    // mdlname stores nothing; the name comes back as the script's result.
    EXPECT_EQ(runscripttext("mdlname").text, "box");
}

TEST_F(ModelCommands, EnvironmentMapRangeOnlyWithAMaximum)
{
    // The maximum comes first in the command and the minimum second.
    runscripttext("mdlenvmap 1 0.2 \"\"");
    everyskin([](const modelskin &s) {
        EXPECT_FLOAT_EQ(s.envmapmin, 0.2f);
        EXPECT_FLOAT_EQ(s.envmapmax, 1);
        EXPECT_EQ(s.envmap, nullptr);
    });
    // a maximum of 0 leaves the range; a map that does not load sets nothing
    const bool cubemaps = glcaps.hascubemap;
    // Forced on so that the map is looked for whatever the graphics support where the test runs,
    // then put back.
    glcaps.hascubemap = true;
    runscripttext("mdlenvmap 0 0.5 nosuchmap");
    glcaps.hascubemap = cubemaps;
    EXPECT_TRUE(consolehas("could not load envmap nosuchmap"));
    everyskin([](const modelskin &s) {
        // The values of the first command are still there: with a maximum of 0, the 0.5 was not
        // stored either.
        EXPECT_FLOAT_EQ(s.envmapmin, 0.2f);
        EXPECT_FLOAT_EQ(s.envmapmax, 1);
        EXPECT_EQ(s.envmap, nullptr);
    });
}

TEST_F(ModelCommands, OutsideALoadEachRefusesAndChangesNothing)
{
    const char *const scripts[] = {
        "mdlcullface 0",      "mdlcollide 0",      "mdlellipsecollide 1", "mdlspec 50",         "mdlambient 50",   "mdlalphatest 0.5",
        "mdlalphablend 0",    "mdlalphadepth 0",   "mdldepthoffset 1",    "mdlglow 10 20 30",   "mdlglare 5 5",    "mdlenvmap 1 1 sky",
        "mdlfullbright 1",    "mdlshader stdmodel", "mdlspin 10 10",      "mdlscale 200",       "mdltrans 1 2 3",  "mdlyaw 10",
        "mdlpitch 10",        "mdlshadow 0",       "mdlbb 1 2 3",         "mdlextendbb 1 2 3",  "mdlname",
    };
    // Only the global is cleared. The fixture still owns the model, so its fields can be read
    // after the scripts have run.
    loadingmodel = nullptr;
    // A newly made model gives the defaults to compare with, so they need not be repeated here.
    const md3 untouched("box");
    for(const char *script : scripts)
    {
        // Puts a separator on top of the console, so that the newest line checked below must come
        // from this script and not from the one before.
        consoleprint("-");
        scriptresult r = runscripttext(script);
        ASSERT_GT(consolelines.length(), 0);
        EXPECT_STREQ(consolelines[0].text, "not loading a model") << script;
        EXPECT_EQ(consolelines[0].type, CON_ERROR) << script;
        // Even mdlname, which normally returns the name, gives an empty result.
        EXPECT_EQ(r.text, "") << script;
    }
    EXPECT_EQ(model->scale, untouched.scale);
    EXPECT_EQ(model->collide, untouched.collide);
    EXPECT_EQ(model->ellipsecollide, untouched.ellipsecollide);
    EXPECT_EQ(model->shadow, untouched.shadow);
    EXPECT_EQ(model->alphadepth, untouched.alphadepth);
    EXPECT_EQ(model->depthoffset, untouched.depthoffset);
    EXPECT_EQ(model->eyeheight, untouched.eyeheight);
    EXPECT_EQ(model->collidexyradius, 0);
    EXPECT_EQ(model->spinyaw, 0);
    EXPECT_EQ(model->offsetpitch, 0);
    EXPECT_EQ(model->translate[0], 0);
    EXPECT_EQ(model->bbextend[0], 0);
    const modelskin fresh = model->parts[0]->skins[0];
    everyskin([&](const modelskin &s) {
        EXPECT_EQ(s.specular, fresh.specular);
        // The plain numbers here are the skin defaults, and each differs from what the scripts
        // tried to set.
        EXPECT_EQ(s.ambient, 0.3f);
        EXPECT_EQ(s.alphatest, 0.9f);
        EXPECT_TRUE(s.cullface);
        EXPECT_TRUE(s.alphablend);
        EXPECT_EQ(s.glow, 3);
        EXPECT_EQ(s.envmapmax, 0);
        EXPECT_EQ(s.fullbright, 0);
        EXPECT_EQ(s.specglare, 1);
    });
}

TEST_F(ModelCommands, FloatsThatAreNotFiniteCountAsZero)
{
    // Each argument is judged alone: the 1 between nan and inf in mdltrans is kept.
    runscripttext("mdlbb nan inf -inf; mdltrans nan 1 inf; mdlpitch nan; mdlalphatest nan; mdlglow 100 100 nan");
    EXPECT_EQ(model->collidexyradius, 0);
    EXPECT_EQ(model->collideheight, 0);
    EXPECT_EQ(model->eyeheight, 0);
    EXPECT_EQ(model->translate[0], 0);
    EXPECT_EQ(model->translate[1], 1);
    EXPECT_EQ(model->translate[2], 0);
    EXPECT_EQ(model->offsetpitch, 0);
    everyskin([](const modelskin &s) {
        EXPECT_EQ(s.alphatest, 0);
        EXPECT_EQ(s.glowpulse, 0);
    });
    // The gap between the two glow values does not fit in a 32-bit int, so the delta must not be
    // computed in one. Only finite results are required here.
    runscripttext("mdlscale 2147483647; mdlglow -2147483647 2147483647 1");
    EXPECT_TRUE(std::isfinite(model->scale));
    everyskin([](const modelskin &s) { EXPECT_TRUE(std::isfinite(s.glowdelta)); });
}

} // namespace
