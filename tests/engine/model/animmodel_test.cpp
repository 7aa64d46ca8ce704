// The model class family: operation order and defaults of the six formats, boxes over the part tree, links at tags, ray-tree triangles, skin setters and scripted loads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

#include "engine/model/modelformats.h"
#include "engine/model/modelskin.h"
#include "engine/physics/bih.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/texture/texture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/testmeshes.h"

namespace
{

// The table slot of a virtual operation from its member pointer (Itanium
// ABI: one plus the byte offset into the table), counting the two
// destructor entries as slots 0 and 1.
template<class F>
int slotof(F f)
{
    static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t), "a member pointer is two words");
    ptrdiff_t raw[2];
    memcpy(raw, &f, sizeof(raw));
    return int((raw[0] - 1) / ptrdiff_t(sizeof(void *)));
}

TEST(ModelFamily, OperationsSitInTheirTableSlots)
{
    EXPECT_EQ(slotof(&model::calcbb), 2);
    EXPECT_EQ(slotof(&model::render), 3);
    EXPECT_EQ(slotof(&model::load), 4);
    EXPECT_EQ(slotof(&model::name), 5);
    EXPECT_EQ(slotof(&model::type), 6);
    EXPECT_EQ(slotof(&model::setbih), 7);
    EXPECT_EQ(slotof(&model::envmapped), 8);
    EXPECT_EQ(slotof(&model::skeletal), 9);
    EXPECT_EQ(slotof(&model::setshader), 10);
    EXPECT_EQ(slotof(&model::setenvmap), 11);
    EXPECT_EQ(slotof(&model::setcullface), 19);
    EXPECT_EQ(slotof(&model::preloadbih), 20);
    EXPECT_EQ(slotof(&model::cleanup), 23);
    EXPECT_EQ(slotof(&model::endrender), 25);
    EXPECT_EQ(slotof(&animatedmodel::loadmeshgroup), 26);
    EXPECT_EQ(slotof(&animatedmodel::linktype), 27);
    EXPECT_EQ(slotof(&animatedmodel::loaddefaultparts), 28);
    EXPECT_EQ(slotof(&meshgroup::findtag), 2);
    EXPECT_EQ(slotof(&meshgroup::render), 7);
    EXPECT_EQ(slotof(&mesh::setshader), 4);
    EXPECT_EQ(slotof(&modelpart::getdefaultanim), 3);
}

TEST(ModelFamily, SixFormatsWithTheirTypesAndDefaults)
{
    std::unique_ptr<animatedmodel> models[6] = {std::make_unique<md2>("a"), std::make_unique<md3>("b"), std::make_unique<md5>("c"),
                                                std::make_unique<obj>("d"), std::make_unique<smd>("e"), std::make_unique<iqm>("f")};
    const bool skeletal[6] = {false, false, true, false, true, true};
    for(int i = 0; i < 6; i++)
    {
        animatedmodel &m = *models[i];
        SCOPED_TRACE(m.name());
        EXPECT_EQ(m.type(), i);
        EXPECT_EQ(m.skeletal(), skeletal[i]);
        EXPECT_TRUE(isanimatedmodel(&m));
        EXPECT_FALSE(m.loaded);
        EXPECT_TRUE(m.parts.empty());
        EXPECT_EQ(m.scale, 1);
        EXPECT_FLOAT_EQ(m.eyeheight, 0.9f);
        EXPECT_EQ(m.batch, -1);
        EXPECT_TRUE(m.collide && m.shadow && m.alphadepth);
        EXPECT_FALSE(m.ellipsecollide || m.depthoffset);
        EXPECT_EQ(m.bih, nullptr);
        EXPECT_EQ(m.loadmeshgroup("nothing", 2), nullptr);
        EXPECT_FALSE(m.envmapped());
    }
    // anything hangs on an md2 with its code; other formats hang at tags
    EXPECT_EQ(models[0]->linktype(models[1].get()), 1);
    EXPECT_EQ(models[1]->linktype(models[0].get()), 0);
    // bone formats without a shared skeleton hang at tags too
    EXPECT_EQ(models[2]->linktype(models[2].get()), 0);
    EXPECT_EQ(models[2]->linktype(models[4].get()), 0);
    EXPECT_TRUE(models[0]->loaddefaultparts());
    // no reader gives the other formats their default files yet
    EXPECT_FALSE(models[1]->loaddefaultparts());
}

// A model of one square part, size 2, with a second frame of size 3.
struct squaremodel
{
    md3 m{"square"};
    testmeshgroup group;
    testmesh *mesh;
    squaremodel()
    {
        group.numframes = 2;
        mesh = addsquare(&group, 2);
        for(vec3 &p : mesh->frames[1])
            p = vecscale(p, 1.5f);
        addtestpart(&m, &group);
    }
};

TEST(ModelBoxes, FrameZeroIsKeptAndTheExtensionAddedOnEveryCall)
{
    squaremodel s;
    float c[3], r[3];
    s.m.bbextend[0] = s.m.bbextend[1] = s.m.bbextend[2] = 1;
    s.m.boundbox(0, c, r);
    EXPECT_FLOAT_EQ(r[0], 3);
    EXPECT_FLOAT_EQ(r[1], 3);
    EXPECT_FLOAT_EQ(r[2], 1);
    EXPECT_FLOAT_EQ(s.m.bbradius[0], 2);
    // later changes to the meshes do not reach the kept box of frame 0
    for(vec3 &p : s.mesh->frames[0])
        p = vecscale(p, 10);
    s.m.boundbox(0, c, r);
    EXPECT_FLOAT_EQ(r[0], 3);
    // another frame is measured afresh
    s.m.boundbox(1, c, r);
    EXPECT_FLOAT_EQ(r[0], 4);
    EXPECT_FLOAT_EQ(c[0], 0);

    // without parts: centre 0 and the extension for frame 0, the caller's values otherwise
    md3 empty("empty");
    empty.bbextend[2] = 2;
    empty.boundbox(0, c, r);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(r[2], 2);
    float c2[3] = {5, 5, 5}, r2[3] = {1, 1, 1};
    empty.boundbox(3, c2, r2);
    EXPECT_EQ(c2[0], 5);
    EXPECT_EQ(r2[2], 3);
}

TEST(ModelBoxes, CollisionSizesTakeOverAndOffsetsTurnTheBox)
{
    squaremodel s;
    s.m.collidexyradius = 4;
    s.m.collideheight = 10;
    float c[3], r[3];
    s.m.collisionbox(0, c, r);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 5);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[1], 4);
    EXPECT_EQ(r[2], 5);

    // a part offset, the scale and a quarter turn of the yaw offset
    squaremodel t;
    for(vec3 &p : t.mesh->frames[0])
        p.x *= 2; // 8 by 4
    t.m.parts[0]->translate[0] = 1;
    t.m.scale = 2;
    t.m.offsetyaw = 90;
    t.m.calcbb(0, c, r);
    // (x, y) turns to (-y, x), moves by the part offset, then doubles
    EXPECT_NEAR(r[0], 4, 1e-4);
    EXPECT_NEAR(r[1], 8, 1e-4);
    EXPECT_NEAR(c[0], 2, 1e-4);
    EXPECT_NEAR(c[1], 0, 1e-4);
}

// root -(tag "arm")-> child -(tag "hand")-> grandchild, which has "grip".
struct linkedmodel
{
    md3 m{"linked"};
    testmeshgroup g[3];
    modelpart *p[3];
    linkedmodel()
    {
        for(int i = 0; i < 3; i++)
        {
            addsquare(&g[i], 1);
            p[i] = addtestpart(&m, &g[i]);
        }
        g[0].addtag("arm", affinetranslation(10, 0, 0));
        g[1].addtag("hand", affinetranslation(0, 10, 0));
        g[2].addtag("grip", affinetranslation(0, 0, 10));
        const vec3 zero = makevec3(0, 0, 0);
        EXPECT_TRUE(linkattag(p[0], p[1], "arm", zero, -1, 0, nullptr));
        EXPECT_TRUE(linkattag(p[0], p[2], "hand", zero, -1, 0, nullptr));
    }
};

TEST(ModelLinks, TagsFoundDeepInTheTreeAndCyclesRefused)
{
    linkedmodel l;
    // "hand" is the child's: the link went there
    ASSERT_EQ(l.p[0]->links.count, 1);
    ASSERT_EQ(l.p[1]->links.count, 1);
    EXPECT_EQ(l.p[1]->links[0].part, l.p[2]);

    // only the grandchild has "grip"
    float pos[3] = {0, 0, 0};
    EXPECT_TRUE(linkattag(l.p[0], nullptr, "grip", makevec3(1, 2, 3), 5, 7, pos));
    ASSERT_EQ(l.p[2]->links.count, 1);
    const partlink &grip = l.p[2]->links[0];
    EXPECT_EQ(grip.part, nullptr);
    EXPECT_EQ(grip.tag, 0);
    EXPECT_EQ(grip.anim, 5);
    EXPECT_EQ(grip.basetime, 7);
    EXPECT_EQ(grip.translate[1], 2);
    EXPECT_EQ(grip.pos, pos);

    EXPECT_FALSE(linkattag(l.p[0], l.p[1], "nosuchtag", makevec3(0, 0, 0), -1, 0, nullptr));
    // a part hung below itself or below its own child
    EXPECT_FALSE(linkattag(l.p[2], l.p[0], "grip", makevec3(0, 0, 0), -1, 0, nullptr));
    EXPECT_FALSE(linkattag(l.p[1], l.p[1], "hand", makevec3(0, 0, 0), -1, 0, nullptr));
    EXPECT_EQ(l.p[2]->links.count, 1);
    EXPECT_EQ(l.p[1]->links.count, 1);

    // the box spans the three squares placed by their tags
    unlinkpart(l.p[0], nullptr);
    float c[3], r[3];
    l.m.calcbb(0, c, r);
    EXPECT_FLOAT_EQ(c[0], 5);
    EXPECT_FLOAT_EQ(c[1], 5);
    EXPECT_FLOAT_EQ(r[0], 6);
    EXPECT_FLOAT_EQ(r[1], 6);
}

TEST(ModelLinks, UnlinkingNullRemovesOnlyTheLastPositionLink)
{
    linkedmodel l;
    float a[3], b[3];
    const vec3 zero = makevec3(0, 0, 0);
    ASSERT_TRUE(linkattag(l.p[0], nullptr, "arm", zero, 0, 0, a));
    ASSERT_TRUE(linkattag(l.p[0], nullptr, "arm", zero, 0, 0, b));
    ASSERT_EQ(l.p[0]->links.count, 3);
    EXPECT_TRUE(unlinkpart(l.p[0], nullptr));
    ASSERT_EQ(l.p[0]->links.count, 2);
    EXPECT_EQ(l.p[0]->links[0].part, l.p[1]);
    EXPECT_EQ(l.p[0]->links[1].pos, a);
    // a hung part is found below the root
    EXPECT_TRUE(unlinkpart(l.p[0], l.p[2]));
    EXPECT_EQ(l.p[1]->links.count, 0);
    EXPECT_FALSE(unlinkpart(l.p[0], l.p[2]));
}

TEST(ModelTree, TrianglesReachTheTreeTurnedScaledAndSorted)
{
    squaremodel s;
    s.mesh->frames[0].resize(3); // one triangle (-2,-2) (2,-2) (2,2)
    testmesh *shadow = s.group.addmesh();
    shadow->noclip = true;
    shadow->frames.push_back({makevec3(0, 0, 1), makevec3(1, 0, 1), makevec3(0, 1, 1)});
    s.m.scale = 2;
    s.m.offsetyaw = 90;
    bihtree *t = s.m.setbih();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(s.m.setbih(), t);
    ASSERT_EQ(t->numtris, 2);
    EXPECT_EQ(t->firstshadowonly, &t->tris[1]);
    // corner (-2, -2, 0) turned a quarter about z and doubled: (4, -4, 0)
    const bihtri &first = t->tris[0];
    EXPECT_NEAR(first.a.x, 4, 1e-4);
    EXPECT_NEAR(first.a.y, -4, 1e-4);
    EXPECT_NEAR(first.tc[2], 1, 1e-6);
    EXPECT_EQ(first.texture, nullptr);
    EXPECT_NEAR(t->tris[1].a.z, 2, 1e-4);

    // a model without parts gets an empty tree
    md3 empty("empty");
    bihtree *none = empty.setbih();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->numtris, 0);
}

// ---- skin setters and scripted loads ----

// An md3 whose default part is a test square, counting how often it is made.
class countedmd3 : public md3
{
public:
    testmeshgroup group;
    int defaults = 0;
    bool canmake = true;
    explicit countedmd3(const char *name) : md3(name) { addsquare(&group, 1); }
    bool loaddefaultparts() override
    {
        defaults++;
        if(!canmake)
            return false;
        modelpart *p = addtestpart(this, &group);
        initskins(p, fallbacktexture, fallbacktexture, 0);
        return true;
    }
};

TEST(ModelSkins, SettersMakeTheDefaultPartsOnceAndWriteEverySkin)
{
    countedmd3 m("skins");
    m.setspec(0.5f);
    EXPECT_EQ(m.defaults, 1);
    testmeshgroup second;
    addsquare(&second, 1);
    addsquare(&second, 1);
    initskins(addtestpart(&m, &second), fallbacktexture, fallbacktexture, 0);
    ASSERT_EQ(m.parts[1]->skins.count, 2);
    m.setglow(2, 0.5f, 0.01f);
    m.setenvmap(0.2f, 0.8f, nullptr);
    m.setenvmap(0.5f, 0, nullptr); // max 0 leaves the amounts
    m.setcullface(false);
    m.setalphatest(0);
    EXPECT_EQ(m.defaults, 1);
    for(modelpart *p : m.parts)
        for(const modelskin &s : p->skins)
        {
            EXPECT_EQ(s.owner, p);
            EXPECT_FLOAT_EQ(s.glow, 2);
            EXPECT_FLOAT_EQ(s.glowpulse, 0.01f);
            EXPECT_FLOAT_EQ(s.envmapmin, 0.2f);
            EXPECT_FLOAT_EQ(s.envmapmax, 0.8f);
            EXPECT_FALSE(s.cullface);
            EXPECT_EQ(s.alphatest, 0);
            EXPECT_FLOAT_EQ(s.ambient, 0.3f);
        }
    EXPECT_FLOAT_EQ(m.parts[0]->skins[0].specular, 0.5f);
    EXPECT_EQ(m.parts[1]->skins[0].specular, 1);

    // a model whose default parts cannot be made takes the setter quietly
    countedmd3 none("none");
    none.canmake = false;
    none.setspec(2);
    EXPECT_TRUE(none.parts.empty());
}

TEST(ModelLoads, ScaledOnceAndTheOffsetFlippedIntoTheFirstPart)
{
    scratchdir dir;
    workingdirectory here(dir.path.string());
    countedmd3 m("nowhere");
    m.translate[0] = 1;
    m.translate[1] = 2;
    m.translate[2] = 3;
    m.scale = 2;
    ASSERT_TRUE(m.load());
    ASSERT_TRUE(m.load());
    EXPECT_EQ(m.defaults, 1);
    EXPECT_EQ(m.scale, 0.5f);
    const float want[3] = {1, -2, 3};
    for(int k = 0; k < 3; k++)
    {
        EXPECT_EQ(m.translate[k], want[k]);
        EXPECT_EQ(m.parts[0]->translate[k], want[k]);
    }
    EXPECT_EQ(m.group.shared, 1);
    EXPECT_TRUE(m.loaded);

    countedmd3 broken("broken");
    broken.canmake = false;
    EXPECT_FALSE(broken.load());
    EXPECT_FALSE(broken.loaded);
}

void testmodelspec(float *amount)
{
    if(md3::formatloading)
        md3::formatloading->setspec(*amount);
}
SCRIPTCOMMAND(testmodelspec, "f");

void testmodelbarepart()
{
    if(md3::formatloading)
        static_cast<animatedmodel *>(md3::formatloading)->addpart();
}
SCRIPTCOMMAND(testmodelbarepart, "");

TEST(ModelLoads, TheScriptRunsWhileLoadingAndItsPartsCount)
{
    scratchdir dir;
    workingdirectory here(dir.path.string());
    std::filesystem::create_directories("packages/models/scripted");
    std::filesystem::create_directories("packages/models/bare");
    std::ofstream("packages/models/scripted/md3.cfg") << "testmodelspec 0.25; scriptedalias = 1\n";
    std::ofstream("packages/models/bare/md3.cfg") << "testmodelbarepart\n";

    countedmd3 m("scripted");
    ASSERT_TRUE(m.load());
    // the setter made the default part; the load counts it as the script's
    EXPECT_EQ(m.defaults, 1);
    ASSERT_EQ(m.parts.count, 1);
    EXPECT_FLOAT_EQ(m.parts[0]->skins[0].specular, 0.25f);
    EXPECT_STREQ(md3::formatdir, "packages/models/scripted");
    EXPECT_EQ(md3::formatloading, nullptr);
    EXPECT_TRUE(identflagword & IDF_PERSIST);
    identifier *made = findvisibleident("scriptedalias");
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->flags & IDF_PERSIST);

    // a scripted part without a meshgroup fails the load
    countedmd3 bare("bare");
    EXPECT_FALSE(bare.load());
    EXPECT_EQ(bare.defaults, 0);
}

} // namespace
