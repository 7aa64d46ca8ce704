// Texture slots: the texture command and its resets, slot lookup, and layers merged into GL textures on Mesa checked against python3.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <string>
#include <vector>

#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shader/shader.h"
#include "engine/shader/texunits.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "tests/support/consolecapture.h"
#include "tests/support/glwindow.h"
#include "tests/support/imagetesting.h"

namespace
{

// Declares texture slots with script commands and inspects the slot, vslot and material lists that
// result; the derived fixture also loads the layers into GL textures and compares their texels
// with a python calculation. Declaring a slot does not load it, which lets tests look at or alter
// a slot before loadslot, getslot or getvslot builds its textures. The lists are global, so they
// are emptied around a test. A slot's variants pointer leads to its base vslot, whose index is its
// place in the vslot list.
class TextureSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        emptyslots();
        clearconsole();
    }
    void TearDown() override
    {
        // Undoes what the reset test changes. It is done here so that a test that stops early
        // cannot leave the override flag or the edit permission altered for the next one.
        identflagword &= ~IDF_OVERRIDDEN;
        runscript("allowedittoggle = 1");
        emptyslots();
    }
    // Gives the base vslot number for the slots in order, with -1 for a slot that has no vslot.
    std::vector<int> basenumbers()
    {
        std::vector<int> out;
        for(slot *s : slotlist)
            out.push_back(s->variants ? s->variants->index : -1);
        return out;
    }
};

TEST_F(TextureSlots, LayersJoinTheSlotOpenedLast)
{
    // The diffuse layer c opens the slot, and the other two join it. The path is normalised on the
    // way in, so sub/../b.png is stored as b.png. A number selects the kind directly, here 1 for
    // TEX_UNKNOWN.
    runscript("texture c a.png; texture n sub/../b.png; texture 1 extra.png");
    ASSERT_EQ(slotlist.count, 1);
    slot &s = *slotlist[0];
    ASSERT_EQ(s.layers.count, 3);
    EXPECT_EQ(s.layers[0].kind, TEX_DIFFUSE);
    EXPECT_EQ(s.layers[1].kind, TEX_NORMAL);
    EXPECT_STREQ(s.layers[1].name, "b.png");
    EXPECT_EQ(s.layers[2].kind, TEX_UNKNOWN);
    // The mask has one bit per kind present, so it has to agree with the layers added above.
    EXPECT_EQ(s.texmask, (1 << TEX_DIFFUSE) | (1 << TEX_NORMAL) | (1 << TEX_UNKNOWN));
    EXPECT_FALSE(s.loaded);
    ASSERT_NE(s.variants, nullptr);
    EXPECT_EQ(s.variants->slot, &s);
    EXPECT_EQ(s.variants->index, 0);

    // an unknown letter is a diffuse layer and opens a slot; a number beyond
    // the kinds is refused
    runscript("texture x other.png");
    EXPECT_EQ(slotlist.count, 2);
    // 4294967303 is 2^32 + 7 and would wrap to 7 in 32 bits. It must be refused by its full value,
    // and the message must show it as typed.
    runscript("texture 9 bad.png; texture 4294967303 bad.png");
    EXPECT_EQ(slotlist[1]->layers.count, 1);
    EXPECT_TRUE(consolehas("unknown texture type: 9"));
    EXPECT_TRUE(consolehas("unknown texture type: 4294967303"));

    // a non-diffuse layer without a slot is ignored
    emptyslots();
    runscript("texture n lonely.png");
    EXPECT_EQ(slotlist.count, 0);
}

TEST_F(TextureSlots, MaterialNamesFillTheirMaterialSlots)
{
    // While a material is open, layers such as n go to that material and not to the last world
    // slot. This is why wn.png lands in water and world.png stays alone in slot 0.
    runscript("texture c world.png; texture water w.png; texture n wn.png; texture glass2 g.png");
    ASSERT_EQ(slotlist.count, 1);
    EXPECT_EQ(slotlist[0]->layers.count, 1);
    matslot &water = getmatslot(4, false);
    ASSERT_EQ(water.layers.count, 2);
    EXPECT_EQ(water.layers[1].kind, TEX_NORMAL);
    // A material slot uses the vslot embedded in it. Index -1 marks it as not being in the vslot
    // list.
    EXPECT_EQ(water.variants, &water.matvslot);
    EXPECT_EQ(water.matvslot.index, -1);
    EXPECT_EQ(getmatslot(13, false).layers.count, 1);
    EXPECT_EQ(currentmaterialslot, 13);
    // the next world diffuse layer ends the material run
    runscript("texture c next.png; texture n nextn.png");
    EXPECT_EQ(currentmaterialslot, -1);
    EXPECT_EQ(slotlist[1]->layers.count, 2);
    EXPECT_EQ(getmatslot(13, false).layers.count, 1);
    // material values beyond the slots name no material slot
    runscript("texture clip c.png");
    // The name clip opens an ordinary world slot, the third one, which is also the slot that
    // texscale changes below.
    EXPECT_EQ(slotlist.count, 3);
    // the vslot commands address the last world slot, not a material's vslot
    runscript("texture lava l.png; texscale 4");
    EXPECT_EQ(slotlist[2]->variants->scale, 4.0f);
    EXPECT_EQ(getmatslot(8, false).matvslot.scale, 1.0f);
}

TEST_F(TextureSlots, BaseVslotTakesTheLineValues)
{
    // The numbers after the name are rotation, x offset, y offset and scale. Rotation 7 is limited
    // to 5, the negative offset becomes 0 and a scale of 0 becomes 1. The second line checks the
    // lower end, where rotation -2 becomes 0.
    runscript("texture c a.png 7 -5 3 0");
    vslot *v = slotlist[0]->variants;
    EXPECT_EQ(v->rotation, 5);
    EXPECT_EQ(v->xoffset, 0);
    EXPECT_EQ(v->yoffset, 3);
    EXPECT_EQ(v->scale, 1.0f);
    runscript("texture c b.png -2 4 0 2.5");
    v = slotlist[1]->variants;
    EXPECT_EQ(v->rotation, 0);
    EXPECT_EQ(v->xoffset, 4);
    EXPECT_EQ(v->scale, 2.5f);
}

TEST_F(TextureSlots, NinthLayerWarnsAndIsAdded)
{
    runscript("texture c a.png");
    // One diffuse layer and seven more make eight, the largest count without a warning. The ninth
    // is warned about but still kept.
    for(int i = 0; i < 7; i++)
        runscript("texture u extra.png");
    EXPECT_FALSE(consolehas("warning: too many textures in slot 0"));
    runscript("texture u ninth.png");
    EXPECT_TRUE(consolehas("warning: too many textures in slot 0"));
    EXPECT_EQ(slotlist[0]->layers.count, 9);
}

TEST_F(TextureSlots, ResetAndRedeclareKeepsVslotNumbers)
{
    const char *lines = "texture c a.png; texture c b.png; texture c c.png";
    runscript(lines);
    EXPECT_EQ(basenumbers(), (std::vector<int>{0, 1, 2}));
    vslot delta = {};
    // The changed bits say which fields of the delta count. Only the scale is marked, so the zeros
    // in the other fields are not meant as values.
    delta.changed = VSLOT_SCALE;
    delta.scale = 2;
    vslot *variant = derivevslot(*slotlist[1]->variants, delta);
    ASSERT_NE(variant, nullptr);
    // The three base vslots hold 0 to 2, so the derived one gets 3.
    EXPECT_EQ(variant->index, 3);

    runscript("texturereset 0");
    EXPECT_EQ(slotlist.count, 0);
    EXPECT_EQ(vslotlist.count, 4);
    // The reset drops the slots but not the vslots. The variant must not keep a pointer to a
    // removed slot, so it is parked on the dummy slot until its slot is declared again.
    EXPECT_EQ(vslotlist[3]->slot, &dummyslot);
    runscript(lines);
    EXPECT_EQ(basenumbers(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(vslotlist.count, 4);
    // Declaring the same lines again claims the old base numbers, and the variant returns to slot
    // 1 with its scale. Number 3 therefore still means b.png at scale 2.
    EXPECT_EQ(vslotlist[3]->slot, slotlist[1]);
    EXPECT_EQ(vslotlist[3]->scale, 2.0f);

    // keeping the first slot keeps its layers
    runscript("texturereset 1");
    // The argument is the number of slots to keep, so 1 leaves slot 0 and removes the rest.
    EXPECT_EQ(slotlist.count, 1);
    EXPECT_EQ(slotlist[0]->layers.count, 1);
}

TEST_F(TextureSlots, ResetsNeedOverridingCodeOrAnEditor)
{
    runscript("texture c a.png; texture water w.png");
    runscript("allowedittoggle = 0");
    runscript("texturereset 0; materialreset");
    EXPECT_EQ(slotlist.count, 1);
    EXPECT_EQ(getmatslot(4, false).layers.count, 1);
    // Editing is still not permitted at this point, so the flag alone must be enough to let both
    // resets through.
    identflagword |= IDF_OVERRIDDEN;
    runscript("texturereset 0; materialreset");
    EXPECT_EQ(slotlist.count, 0);
    EXPECT_EQ(getmatslot(4, false).layers.count, 0);
    // After the reset the pointer must lead to the embedded vslot again, since texture lookups go
    // through variants.
    EXPECT_EQ(getmatslot(4, false).variants, &getmatslot(4, false).matvslot);
}

TEST_F(TextureSlots, LookupsFallBack)
{
    EXPECT_EQ(&getslot(0, false), &dummyslot);
    EXPECT_EQ(getvslot(0, false), &dummyvslot);
    runscript("texture c a.png");
    // The fallback for a bad index is slot 1 when it exists and the dummy slot otherwise. With one
    // slot declared, index 5 gives the dummy; after the second declaration, -1 and 70000 give slot
    // 1.
    EXPECT_EQ(&getslot(5, false), &dummyslot);
    EXPECT_EQ(&getslot(0, false), slotlist[0]);
    runscript("texture c b.png");
    EXPECT_EQ(&getslot(-1, false), slotlist[1]);
    EXPECT_EQ(&getslot(70000, false), slotlist[1]);
    EXPECT_EQ(getvslot(0, false), slotlist[0]->variants);
    EXPECT_EQ(getvslot(99, false), slotlist[1]->variants);
    // a vslot no slot has claimed draws as slot 1's base
    vslot *unclaimed = appendvslot();
    EXPECT_EQ(getvslot(unclaimed->index, false), slotlist[1]->variants);
}

TEST_F(TextureSlots, AutograssAndFixedFunctionEnvmapFlag)
{
    // No slot exists yet, so both commands have nothing to act on and must do no harm.
    runscript("autograss grass.png; texffenv 1");
    runscript("texture c a.png; autograss <mad:2>grass/blades.png; texffenv 1");
    // The modifier given by the user stays in front, the two built-in ones follow, and packages/
    // is put before the path itself.
    EXPECT_STREQ(slotlist[0]->autograss, "<mad:2><ffskip><premul>packages/grass/blades.png");
    EXPECT_TRUE(slotlist[0]->ffenv);
    // An empty name clears the setting to a null pointer, not to an empty string.
    runscript("autograss \"\"; texffenv 0");
    EXPECT_EQ(slotlist[0]->autograss, nullptr);
    EXPECT_FALSE(slotlist[0]->ffenv);
}

// ---- layers merged on Mesa --------------------------------------------------------------

// Computes what a merge gives from the raw layer files, independent of the
// engine: prints the expected RGBA bytes as hex.
const char MERGEREFERENCE[] = R"PY(
import sys
mode, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def read(name, bpp):
    data = open(name, 'rb').read()
    return [data[i * bpp:(i + 1) * bpp] for i in range(w * h)]
out = bytearray()
if mode == 'specular':
    for d, s in zip(read('d.raw', 3), read('s.raw', 3)):
        out += bytes([d[0], d[1], d[2], (s[0] + s[1] + s[2]) // 3])
elif mode == 'depth':
    for n, z in zip(read('n.raw', 3), read('z.raw', 3)):
        out += bytes([n[0], n[1], n[2], z[0]])
elif mode == 'decal':
    for d, e in zip(read('d.raw', 3), read('e.raw', 4)):
        a = e[3]
        out += bytes([(d[c] * (255 - a) + e[c] * a) // 255 for c in range(3)] + [255])
elif mode in ('normal', 'normalalpha'):
    for d, n in zip(read('d.raw', 3), read('n.raw', 3)):
        bump = max(2 * n[2] - 255, 0)
        out += bytes([d[c] * bump // 255 for c in range(3)] + [bump if mode == 'normalalpha' else 255])
elif mode == 'envmix':
    for d, n, s in zip(read('d.raw', 3), read('n.raw', 3), read('s.raw', 3)):
        bump = max(2 * n[2] - 255, 0)
        out += bytes([d[c] * bump // 255 for c in range(3)] + [bump * (s[0] + s[1] + s[2]) // 765])
print(out.hex())
)PY";

// Loads real layers in a GL window. The layer files live in a scratch directory that becomes the
// working directory, so the engine finds packages/ there and python finds the raw copies.
class SlotMerges : public TextureSlots
{
protected:
    scratchdir tmp;
    // Stays null when SetUp ends before reaching it, and TearDown uses that to skip cleaning up
    // what was not set up.
    workingdirectory *cwd = nullptr;
    // Slots keep a pointer to this record, so it has to outlive them; TearDown empties the slots
    // before the fixture is destroyed.
    shaderrecord envshader;

    void SetUp() override
    {
        REQUIRE_GLWINDOW();
        TextureSlots::SetUp();
        homedirectory[0] = 0;
        freepackagedirectories();
        // Must come before the mkdir below, because packages is a relative path.
        cwd = new workingdirectory(tmp.path.string());
        texturesready = true;
        ASSERT_TRUE(runsilently("mkdir -p packages"));
    }
    void TearDown() override
    {
        if(!cwd)
            return;
        renderpath = 2;
        // The slots go first because their layers point at textures, then the textures, and the
        // working directory last.
        emptyslots();
        freetextures();
        delete cwd;
        TextureSlots::TearDown();
    }

    // Writes the bytes as packages/<name>.png (3 or 4 channels, 16 x 16)
    // and keeps the raw copy for the reference.
    void layerfile(const std::string &name, int bpp, unsigned seed, int zfloor = 0)
    {
        std::string bytes = std::string((const char *)randombytes(16 * 16 * bpp, seed).data(), 16 * 16 * bpp);
        if(zfloor)
            for(int i = 0; i < 16 * 16; i++)
                if((uint8_t)bytes[i * bpp + 2] < zfloor)
                    bytes[i * bpp + 2] = char(zfloor + i % (256 - zfloor));
        tmp.write(name + ".raw", bytes);
        std::string map = bpp == 4 ? "rgba" : "rgb";
        ASSERT_TRUE(runsilently("convert -size 16x16 -depth 8 " + map + ":" + name + ".raw -define png:color-type=" +
                                (bpp == 4 ? "6" : "2") + " packages/" + name + ".png"));
    }

    std::string expected(const std::string &mode)
    {
        std::string out;
        // Python runs in the scratch directory and opens the raw files there by name. On failure
        // the returned text is not hex, so the comparison fails and shows the cause.
        if(!runcommand("/usr/bin/python3 -c " + shellquote(MERGEREFERENCE) + " " + mode + " 16 16", out))
            return "python failed";
        // print ends its output with a newline, which the hex string from readbackhex does not
        // have.
        while(!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    static std::string readbackhex(const textureentry *t)
    {
        glBindTexture(GL_TEXTURE_2D, t->id);
        std::string bytes(16 * 16 * 4, '\0');
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reads level 0 as RGBA whatever the texture's own format is. GL gives 255 for alpha when
        // the texture has none, which matches the 255 the reference prints in that case.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for(unsigned char c : bytes)
        {
            // The high half of the byte comes first and the digits are lower case, as in python's
            // hex().
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        return hex;
    }

    // The slot's shader draws an environment map on the fixed-function units.
    void fixedfunctionenvmap(slot &s)
    {
        envshader.type = SHADER_ENVMAP;
        // The record serves as its own detail level, so choosing a level leads back to this same
        // shader.
        envshader.detailshader = &envshader;
        s.shader = &envshader;
        s.ffenv = true;
        maxtmus = 4;
    }
};

TEST_F(SlotMerges, ShaderPathKeysAndAlphaMerges)
{
    renderpath = 2;
    layerfile("d", 3, 1);
    layerfile("s", 3, 2);
    layerfile("n", 3, 3);
    layerfile("z", 3, 4);
    runscript("texture c d.png; texture n n.png");
    slot &plain = loadslot(*slotlist[0], false);
    // With no specular or depth layer to merge, the normal map gets a texture of its own, keyed by
    // its plain path.
    ASSERT_NE(plain.layers[1].tex, fallbacktexture);
    EXPECT_STREQ(plain.layers[1].tex->name, "packages/n.png");

    runscript("texture c d.png; texture s s.png; texture n n.png; texture z z.png");
    slot &s = getslot(1, true);
    ASSERT_TRUE(s.loaded);
    // The key joins the merged files with "&", so d.png merged with s.png cannot be confused with
    // a plain d.png.
    EXPECT_STREQ(s.layers[0].tex->name, "packages/d.png&packages/s.png");
    // combined holds the index of the layer that took this one in: specular layer 1 went into
    // diffuse layer 0, and depth layer 3 into normal layer 2.
    EXPECT_EQ(s.layers[1].combined, 0);
    EXPECT_STREQ(s.layers[2].tex->name, "packages/n.png&packages/z.png");
    EXPECT_EQ(s.layers[3].combined, 2);
    // The alpha is the average of the specular colour: 30, 60, 90 gives 60. For the depth merge
    // below, it is the first channel of the z layer.
    EXPECT_EQ(readbackhex(s.layers[0].tex), expected("specular"));
    EXPECT_EQ(readbackhex(s.layers[2].tex), expected("depth"));

    // a merged layer that fails to load leaves the diffuse without alpha
    runscript("texture c d.png; texture s missing.png");
    slot &m = getslot(2, true);
    EXPECT_NE(m.layers[0].tex, fallbacktexture);
    EXPECT_FALSE(m.layers[0].tex->type & TEX_ALPHA);
}

TEST_F(SlotMerges, FirstUseLoadsAndAGLResetForgets)
{
    renderpath = 2;
    layerfile("d", 3, 12);
    runscript("texture c d.png; texture water d.png");
    // Passing true asks for loading, so this first lookup both links the vslot and loads the
    // layers of its slot.
    vslot *v = getvslot(0, true);
    EXPECT_TRUE(v->linked);
    ASSERT_TRUE(slotlist[0]->loaded);
    EXPECT_NE(slotlist[0]->layers[0].tex, fallbacktexture);
    matslot &water = getmatslot(4, true);
    EXPECT_TRUE(water.loaded);
    EXPECT_TRUE(water.matvslot.linked);

    // After this the slots must hold null pointers and cleared flags. The next lookup then builds
    // new textures under the same vslot, instead of using freed ones.
    freetextures();
    EXPECT_FALSE(v->linked);
    EXPECT_FALSE(slotlist[0]->loaded);
    EXPECT_EQ(slotlist[0]->layers[0].tex, nullptr);
    EXPECT_FALSE(water.loaded);
    EXPECT_FALSE(water.matvslot.linked);
    EXPECT_EQ(getvslot(0, true), v);
    ASSERT_NE(slotlist[0]->layers[0].tex, nullptr);
    EXPECT_NE(slotlist[0]->layers[0].tex->id, 0u);
}

TEST_F(SlotMerges, FixedFunctionMerges)
{
    renderpath = 0;
    layerfile("d", 3, 5);
    layerfile("e", 4, 6);
    layerfile("n", 3, 7);
    layerfile("s", 3, 8);
    runscript("texture c d.png; texture d e.png");
    // The decal is blended by its own alpha: 100 under 200 at alpha 51 gives (100 * 204 + 200 *
    // 51) / 255 = 120. The result is opaque.
    EXPECT_EQ(readbackhex(getslot(0, true).layers[0].tex), expected("decal"));
    runscript("texture c d.png; texture n n.png");
    slot &bump = getslot(1, true);
    // Diffuse is scaled by the bump term 2 * z - 255, with values below 0 taken as 0. For z 200
    // the term is 145, and a diffuse value of 100 becomes 56.
    EXPECT_EQ(readbackhex(bump.layers[0].tex), expected("normal"));
    EXPECT_EQ(bump.layers[1].combined, 0);

    // the fixed-function envmap case: a specular layer merged with modulation
    // and the normal map's bump term in the alpha
    runscript("texture c d.png; texture n n.png; texture s s.png");
    slot &env = *slotlist[2];
    // The slot is only declared so far. The shader must be set before loadslot, since it decides
    // which merge is used.
    fixedfunctionenvmap(env);
    loadslot(env, false);
    EXPECT_STREQ(env.layers[0].tex->name, "packages/d.png&<ffenv>packages/n.png&<ffenv>packages/s.png");
    // Alpha is the bump term times the average specular value: a bump of 145 and a specular of 30,
    // 60, 90 give 145 * 180 / 765 = 34, rounded down.
    EXPECT_EQ(readbackhex(env.layers[0].tex), expected("envmix"));
}

TEST_F(SlotMerges, FixedFunctionFlatNormalsGiveBumpAlpha)
{
    renderpath = 0;
    layerfile("d", 3, 9);
    // The floor of 248 keeps the bump term at 241 or more. With normals this flat and no specular
    // layer, the bump term is stored in alpha as well as applied to the colour.
    layerfile("n", 3, 10, 248);
    runscript("texture c d.png; texture n n.png");
    slot &s = *slotlist[0];
    fixedfunctionenvmap(s);
    loadslot(s, false);
    EXPECT_EQ(readbackhex(s.layers[0].tex), expected("normalalpha"));

    // a single low texel keeps the RGB rule
    layerfile("n", 3, 11, 200);
    runscript("texture c d.png; texture n n.png");
    slot &low = *slotlist[1];
    fixedfunctionenvmap(low);
    // The files keep their names but n.png has new contents. Without dropping the loaded textures,
    // the same key could return the picture merged from the old file.
    freetextures();
    loadslot(low, false);
    EXPECT_EQ(readbackhex(low.layers[0].tex), expected("normal"));
}

} // namespace
