// Models drawn through the registry and the batches under the test's own Xvfb: a map model and a character land in their screen regions, and apitrace counts the queries and draws of a batch.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/model/modeldraw.h"
#include "engine/model/modelformats.h"
#include "engine/model/modelload.h"
#include "engine/model/modelskin.h"
#include "engine/physics/physics.h"
#include "engine/render/occlusion.h"
#include "engine/shader/shader.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/boxmodel.h"
#include "tests/support/imagetesting.h"
#include "tests/support/outsidetool.h"
#include "tests/support/shadercontext.h"
#include "tests/support/squareview.h"
#include "tests/support/testmeshes.h"

namespace
{

// Side of the window and of the pictures compared. The expected rectangles further down are worked
// out for 64, so they change with it.
const int SIZE = 64;

// Two registered models, each a square of half size 0.25 with a flat skin.
struct scene
{
    // Declared before the models that use them, so the models are destroyed first.
    testmeshgroup mapgroup, chargroup;
    md3 thing{"mapthing"}, character{"character"};

    // Builds both models by hand and registers them by name, so draws can find them without any
    // model files. The callers open a context and read the shader definitions first, since this
    // preloads shaders.
    void make(textureentry *thingskin, textureentry *charskin)
    {
        addsquare(&mapgroup, 0.25f);
        chargroup.numframes = 2;
        addsquare(&chargroup, 0.25f);
        md3 *models[2] = {&thing, &character};
        textureentry *skins[2] = {thingskin, charskin};
        testmeshgroup *groups[2] = {&mapgroup, &chargroup};
        for(int i = 0; i < 2; i++)
        {
            initskins(addtestpart(models[i], groups[i]), skins[i], fallbacktexture, 0);
            // No load takes place, so the mark a successful load would leave is set here.
            models[i]->loaded = true;
            // Full brightness keeps lighting out of the result, so a pixel has the plain colour of
            // the skin.
            models[i]->setfullbright(1);
            // Makes the square visible from either side, whatever the winding of its triangles.
            models[i]->setcullface(false);
            models[i]->preloadshaders();
            addmodeltoregistry(models[i]);
        }
    }
};

void orthoview()
{
    glViewport(0, 0, SIZE, SIZE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    squareview();
}

// Runs each test once per render path; the parameter is the path given to the context.
class ModelSeen : public testing::TestWithParam<int>
{
protected:
    // Declared first and therefore destroyed last, so the scene goes away while the GL context
    // still exists.
    shadercontext context;
    scratchdir dir;
    scene s;
    dynent camera, body;

    void SetUp() override
    {
        REQUIRE_TOOL("convert");
        if(!context.open(GetParam(), SIZE, SIZE))
            FAIL() << context.failure;
        {
            // The inner block limits the change of working directory to reading the shader
            // definitions.
            workingdirectory here(PROJECT_SOURCE_DIR);
            readshaderdefs();
        }
        texturesready = true;
        const std::string red = (dir.path / "red.png").string(), green = (dir.path / "green.png").string();
        ASSERT_TRUE(runsilently("convert -size 4x4 xc:'#ff0000' " + shellquote(red)));
        ASSERT_TRUE(runsilently("convert -size 4x4 xc:'#00ff00' " + shellquote(green)));
        textureentry *r = findtexture(red.c_str(), 0, true, true), *g = findtexture(green.c_str(), 0, true, true);
        // The fallback texture would mean the png was not loaded, and the comparison of colours
        // would then say nothing about the skins.
        ASSERT_NE(r, fallbacktexture);
        ASSERT_NE(g, fallbacktexture);
        s.make(r, g);
        camera.origin[2] = 5;
        camerabody = &camera;
    }
    void TearDown() override
    {
        // The registered models are members of this fixture, so the registry must drop them before
        // they are destroyed. The queries are deleted here too, while the context is still open.
        forgetmodels();
        camerabody = nullptr;
        deletequeries();
    }
    // Saves the frame as a binary PPM and returns its path. GL delivers the bottom row first and
    // the format wants the top row first, so the rows are written from the last to the first.
    std::string readback(const char *name)
    {
        std::vector<unsigned char> pixels(SIZE * SIZE * 3);
        // Rows must be packed without padding to match the buffer. At 64 pixels a row is 192 bytes
        // and needs none anyway, but a width of 65 would give 195 and be padded to 196 by default.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        std::string path = (dir.path / name).string();
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << SIZE << " " << SIZE << "\n255\n";
        for(int y = SIZE - 1; y >= 0; y--)
            out.write(reinterpret_cast<const char *>(&pixels[size_t(y) * SIZE * 3]), SIZE * 3);
        return path;
    }
};

TEST_P(ModelSeen, AMapModelAndACharacterLandInTheirRegions)
{
    gamemillis = 1000;
    orthoview();
    flipquerypools();
    bodylight light;
    light.time = gamemillis;
    // The draws that follow are collected and reach the screen by flushmodelbatches, so the
    // picture must be read after that call.
    beginmodelbatches();
    // The square spans x from -0.75 to -0.25. With -1 to 1 spread over 64 pixels, that is (-0.75 +
    // 1) * 32 = 8 up to, but not including, 24.
    drawmodel(&light, "mapthing", 0, makevec3(-0.5f, 0, 0), 0, 0, drawcullview | drawculldistance | drawdynlight, nullptr, nullptr, 0, 0, 1);
    body.origin[0] = 0.5f;
    body.origin[2] = body.eyelevel;
    drawcharacter(&body, "character", nullptr, 0, 0, 0, 0, -5000, 1, false);
    flushmodelbatches();
    unbindshader();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::string got = readback("scene.ppm");
    // red square over columns 8..23, green over 40..55, both rows 24..39
    const std::string want = (dir.path / "want.png").string();
    ASSERT_TRUE(runsilently("convert -size 64x64 xc:black -fill '#ff0000' -draw 'rectangle 8,24 23,39' -fill '#00ff00' -draw 'rectangle 40,24 55,39' " +
                            shellquote(want)));
    const long wrong = magickdifference(got, want);
    // A negative result means the comparison failed to run. It would pass the upper limit below,
    // so it is ruled out first.
    ASSERT_GE(wrong, 0) << "compare did not run";
    // Leaves room for differences along the edges. A missing square or one in the wrong colour
    // would give 16 * 16 = 256 wrong pixels.
    EXPECT_LE(wrong, 64) << "pixels off the two squares";
    EXPECT_NE(body.query, nullptr) << "a character that is not the local player is queried";
}

// the fixed-function and the GLSL path: the skins' own tests cover every path
INSTANTIATE_TEST_SUITE_P(Paths, ModelSeen, testing::Values(0, 2));

// Covers two orders of search: jpg before png within a directory, and the model's own directory
// before the alternative one.
TEST(ModelSkins, JpgBeforePngAndTheDirectoryBeforeTheAlternative)
{
    REQUIRE_TOOL("convert");
    shadercontext context;
    if(!context.open(0, SIZE, SIZE))
        FAIL() << context.failure;
    texturesready = true;
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    struct skincase
    {
        const char *dir;
        std::vector<std::string> files; // made under packages/models/
        const char *skin, *masks;       // the names found; "" for the fallback
    } cases[] = {
        {"both", {"both/skin.png", "both/skin.jpg", "alt/skin.jpg"}, "packages/models/both/skin.jpg", "<stub>packages/models/alt/masks.png"},
        {"png", {"png/skin.png", "alt/skin.jpg", "alt/masks.png"}, "packages/models/png/skin.png", "<stub>packages/models/alt/masks.png"},
        {"none", {"alt/skin.jpg", "alt/skin.png"}, "packages/models/alt/skin.jpg", "<stub>packages/models/alt/masks.png"},
        {"masked", {"masked/skin.png", "masked/masks.png", "masked/masks.jpg"}, "packages/models/masked/skin.png", "<stub>packages/models/masked/masks.jpg"},
        {"bare", {"bare/masks.png"}, "", ""},
    };
    // All files are made before the first lookup because the cases share the "alt" directory:
    // "both" expects alt/masks.png, which is listed under "png".
    for(const skincase &c : cases)
        for(const std::string &f : c.files)
        {
            const std::filesystem::path p = home.path / "packages" / "models" / f;
            std::filesystem::create_directories(p.parent_path());
            // Several cases list the same file, such as alt/skin.jpg, which needs to be made only
            // once.
            if(!std::filesystem::exists(p))
            {
                ASSERT_TRUE(runsilently("convert -size 4x4 xc:'#808080' " + shellquote(p.string())));
            }
        }
    for(const skincase &c : cases)
    {
        textureentry *skin = nullptr, *masks = nullptr;
        // "bare" gets an alternative that does not exist, so no skin can be found at all. Its own
        // masks.png is then not used either, and both results are the fallback.
        loadmodelskin(c.dir, c.dir == std::string("bare") ? "nowhere" : "alt", skin, masks);
        ASSERT_NE(skin, nullptr);
        ASSERT_NE(masks, nullptr);
        // The fallback is turned into an empty string so that it can be compared with the empty
        // name in the table.
        EXPECT_EQ(skin == fallbacktexture ? std::string() : std::string(skin->name), c.skin) << c.dir;
        EXPECT_EQ(masks == fallbacktexture ? std::string() : std::string(masks->name), c.masks) << c.dir;
    }
}

// What the traced child draws: three map models under one region query and
// a body's own queried model, in one batching window.
void drawtracedbatch()
{
    shadercontext context;
    ASSERT_TRUE(context.open(2, 32, 32)) << context.failure;
    {
        workingdirectory here(PROJECT_SOURCE_DIR);
        readshaderdefs();
    }
    static scene s;
    // Only GL calls are counted in this run and no pixels are compared, so the fallback texture
    // will do for both skins.
    s.make(fallbacktexture, fallbacktexture);
    static dynent camera, body;
    camera.origin[2] = 5;
    camerabody = &camera;
    flipquerypools();
    glFinish();
    // the marker the parent counts from
    glClearColor(0, 0, 0, 1);
    // This has to be the first glClear in the child, because the parent starts at the first
    // "glClear(" in the dump. The glClearColor before it does not match, as its name goes on
    // before the bracket.
    glClear(GL_COLOR_BUFFER_BIT);
    static int region = 0;
    beginmodelbatches();
    beginmodelquery(newocclusionquery(&region));
    // Only these two map models fall under the region's query; the third is drawn after
    // endmodelquery and has none.
    for(int i = 0; i < 2; i++)
        drawmodel(nullptr, "mapthing", 0, makevec3(float(i) * 0.1f, 0, 0), 0, 0, 0, nullptr, nullptr, 0, 0, 1);
    endmodelquery();
    drawmodel(nullptr, "mapthing", 0, makevec3(0.3f, 0, 0), 0, 0, 0, nullptr, nullptr, 0, 0, 1);
    // The drawquery flag together with a body gives this model a query of its own. The next
    // character has neither and is drawn without one, which makes two queries and five models in
    // all.
    drawmodel(nullptr, "character", 0, makevec3(-0.5f, 0, 0), 0, 0, drawquery, &body, nullptr, 0, 0, 1);
    drawmodel(nullptr, "character", 0, makevec3(-0.3f, 0, 0), 0, 0, 0, nullptr, nullptr, 0, 0, 1);
    flushmodelbatches();
    glFinish();
    forgetmodels();
}

// Runs in two processes: the parent starts its own program again under apitrace with only this
// test selected, then counts the calls in the recorded trace.
TEST(ModelTraceBatches, QueriesPairUpAndEveryInstanceIsOneDraw)
{
    // Set only by the parent's command line. The child must return here, or it would start another
    // child in turn.
    if(getenv("MODELSEEN_CHILD"))
    {
        drawtracedbatch();
        return;
    }
    REQUIRE_TOOL("apitrace");
    scratchdir dir;
    const std::string trace = (dir.path / "batches.trace").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string log = (dir.path / "child.log").string();
    // apitrace preloads its own library, which the address sanitizer would reject for not coming
    // first, so that check is turned off. Leak detection is off for the child as well.
    bool traced = runsilently("MODELSEEN_CHILD=1 ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0 apitrace trace -o " + shellquote(trace) + " " +
                              shellquote(self) + " --gtest_filter=ModelTraceBatches.* > " + shellquote(log) + " 2>&1");
    ASSERT_TRUE(traced) << readfilebytes(log);
    std::string dump;
    ASSERT_TRUE(runcommand("apitrace dump --color=never " + shellquote(trace), dump));
    size_t start = dump.find("glClear(");
    ASSERT_NE(start, std::string::npos) << dump.substr(0, 2000);
    // Everything before the marker is dropped, so calls made while setting up the context and the
    // scene are not counted.
    std::istringstream lines(dump.substr(start));
    int begins = 0, ends = 0, draws = 0, open = 0;
    bool nested = false;
    std::string line;
    while(std::getline(lines, line))
    {
        if(line.find("glBeginQuery") != std::string::npos)
        {
            begins++;
            // Looks at the number of open queries before adding this one: the first begin sees 0
            // and is fine, while a begin before the matching end sees 1 and sets the flag for
            // good.
            nested |= open++ > 0;
        }
        if(line.find("glEndQuery") != std::string::npos)
        {
            ends++;
            open--;
        }
        // Each model drawn ends with one glEnd. The bracket in the search text keeps glEndQuery
        // from being counted as a draw.
        draws += line.find("glEnd(") != std::string::npos;
    }
    EXPECT_EQ(begins, 2) << "the region's query and the body's";
    EXPECT_EQ(ends, 2);
    EXPECT_FALSE(nested) << "queries never overlap";
    EXPECT_EQ(draws, 5) << "one draw per instance";
}

} // namespace
