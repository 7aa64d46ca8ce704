// The bone formats' model commands: loads, tags, animation offsets, animation parts, pitch targets, adjustments, links and their messages.
#include <gtest/gtest.h>

#include <cstring>

#include "base/paths.h"
#include "engine/model/modelformats.h"
#include "engine/model/skelmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

// An smd model being loaded from a scratch home, with a mesh of four bones
// and a ten-frame animation in its directory.
class SkelCommands : public testing::Test
{
protected:
    scratchdir home;
    smd *model = nullptr;
    // The order matters: the home directory comes first because the commands resolve
    // packages/models/hero inside it, and formatloading must be set before any script runs because
    // the smd commands work on that model.
    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::filesystem::create_directories(home.path / "packages" / "models" / "hero");
        // The number after each name is its parent: spine and leg hang from root, head hangs from
        // spine. The mask test below relies on this tree.
        const std::string nodes = "version 1\nnodes\n0 root -1\n1 spine 0\n2 head 1\n3 leg 0\nend\n";
        home.write("packages/models/hero/body.smd", nodes +
                                                        "skeleton\ntime 0\n0 0 0 0 0 0 0\nend\ntriangles\nm\n"
                                                        "0 0 0 0 0 0 1 0 0\n1 1 0 0 0 0 1 0 0\n2 0 1 0 0 0 1 0 0\nend\n");
        // Frame t places root at x = t; no other bone gets a line in any frame.
        std::string anim = nodes + "skeleton\n";
        for(int t = 0; t < 10; t++)
            anim += "time " + std::to_string(t) + "\n0 " + std::to_string(t) + " 0 0 0 0 0\n";
        home.write("packages/models/hero/walk.smd", anim + "end\n");
        model = new smd("hero");
        smd::formatloading = model;
        formattext(smd::formatdir, "packages/models/hero");
        // The adjustments are static and outlive a test, so they are emptied here; otherwise the
        // length of 4 expected below would depend on what ran before.
        dynarrayshrink(smd::adjustments, 0);
        runscripttext("smdload body.smd");
        ASSERT_EQ(model->parts.length(), 1);
        ASSERT_NE(model->parts[0]->meshes, nullptr);
    }
    void TearDown() override
    {
        // Cleared before the delete so that the static pointer never refers to a freed model.
        smd::formatloading = nullptr;
        delete model;
    }
    skeleton *skel() { return static_cast<skeletalmeshgroup *>(model->parts[0]->meshes)->skel; }
    // Dereferences anims[0], so it may only be called once some animation has been added to that
    // part.
    const dynarray<animspec> &specs(int anim) { return model->parts[0]->anims[0][anim]; }
};

TEST_F(SkelCommands, AnimationOffsetsPickTheirFrames)
{
    // The file has 10 frames. A negative offset counts from the end, so -5 gives 10 - 5 = 5, and a
    // range of 0 runs to the end. Range -3 from frame 2 leaves 10 - 2 - 3 = 5. Everything is held
    // inside the file: 40 becomes frame 9 with range 1, and the huge negative pair ends at frame 0
    // with range 1.
    struct offsetcase
    {
        const char *args;
        int frame, range;
    } cases[] = {
        {"-5 0", 5, 5}, {"0 3", 0, 3}, {"0 30", 0, 10}, {"40 0", 9, 1}, {"2 -3", 2, 5}, {"-2147483647 -2147483647", 0, 1},
    };
    int n = 0;
    for(const offsetcase &c : cases)
    {
        runscripttext(("smdanim idle walk.smd 1 0 " + std::string(c.args)).c_str());
        // Each command adds one more entry under animation 2, so n counts along. The null test
        // keeps specs() from being called before an array exists.
        ASSERT_EQ(model->parts[0]->anims[0] ? specs(2).length() : 0, ++n) << c.args;
        EXPECT_EQ(specs(2)[n - 1].frame, c.frame) << c.args;
        EXPECT_EQ(specs(2)[n - 1].range, c.range) << c.args;
    }
    EXPECT_EQ(skel()->anims.length(), 1) << "the file is read once";
}

TEST_F(SkelCommands, TagsPitchTargetsAndCorrectionsAreKeptOncePerName)
{
    // The second command reuses the name eyes on another bone and changes nothing: the tag stays
    // on head, bone 2.
    runscripttext("smdtag head eyes 1 2 3 0 0 90; smdtag leg eyes 0 0 0 0 0 0");
    ASSERT_EQ(skel()->tags.length(), 1);
    EXPECT_EQ(skel()->tags[0].bone, 2);
    EXPECT_NEAR(skel()->tags[0].matrix.a.y, -1, 1e-5f);
    EXPECT_FLOAT_EQ(skel()->tags[0].matrix.c.w, 3);
    // The same file with another frame is still the same target, so frame 3 stays.
    runscripttext("smdpitchtarget spine walk.smd 3 -45 45; smdpitchtarget spine walk.smd 5 0 0");
    ASSERT_EQ(skel()->pitchtargets.length(), 1);
    EXPECT_EQ(skel()->pitchtargets[0].frame, 3);
    // Corrections refer to a target by name, so spine must already be one. Root is given second
    // but sorts before head, and the repeated head entry does not replace the scale 0.5 with 2.
    runscripttext("smdpitchcorrect head spine 0.5 0 0; smdpitchcorrect root spine 1 0 0; smdpitchcorrect head spine 2 0 0");
    ASSERT_EQ(skel()->pitchcorrections.length(), 2);
    EXPECT_EQ(skel()->pitchcorrections[0].bone, 0) << "sorted by bone";
    EXPECT_FLOAT_EQ(skel()->pitchcorrections[1].pitchscale, 0.5f);
}

TEST_F(SkelCommands, AdjustmentsGrowTheListToTheBone)
{
    runscripttext("smdadjust leg 10 0 0 4 0 0");
    // Leg is bone 3, so the list needs entries 0 to 3; the ones in between hold zeros. The
    // translation 4 is stored as 1, a quarter of what was given.
    ASSERT_EQ(smd::adjustments.length(), 4);
    EXPECT_FLOAT_EQ(smd::adjustments[3].yaw, 10);
    EXPECT_FLOAT_EQ(smd::adjustments[3].translate.x, 1);
    EXPECT_FLOAT_EQ(smd::adjustments[2].yaw, 0);
}

TEST_F(SkelCommands, AnimationPartsAndEveryMessage)
{
    runscripttext("smdanimpart \"!spine\"");
    skeletalpart *p = static_cast<skeletalpart *>(model->parts[0]);
    // The mask takes every bone except spine and what hangs from it, so leg is marked and head is
    // not.
    EXPECT_EQ(p->numanimparts, 2);
    EXPECT_EQ(p->buildingmask->bones[3], 1);
    EXPECT_EQ(p->buildingmask->bones[2], 0);
    runscripttext("smdanimpart leg; smdanimpart head");
    EXPECT_TRUE(consolehas("too many animation parts"));
    // The texts of the pitch commands begin with a form feed and the letter r, which belong to the
    // expected message.
    struct messagecase
    {
        const char *script, *text;
    } cases[] = {
        {"smdanimpart \"arm !spine\"", "could not find bone arm for anim part mask [arm !spine]"},
        {"smdtag arm hand", "could not find bone arm for tag hand"},
        {"smdanim nosuch walk.smd", "could not find animation nosuch"},
        {"smdanim idle absent.smd", "could not load smd anim file packages/models/hero/absent.smd"},
        {"smdpitchtarget spine absent.smd", "\frcould not load smd anim file packages/models/hero/absent.smd"},
        {"smdpitchtarget arm walk.smd", "\frcould not find bone arm to pitch target"},
        {"smdpitchcorrect arm spine", "\frcould not find bone arm to pitch correct"},
        {"smdpitchcorrect leg head", "\frcould not find pitch target head to pitch correct leg"},
        {"smdadjust arm", "could not find bone arm to adjust"},
        {"smdlink 0 5 eyes", "no models loaded to link"},
        {"smdlink 0 0 nosuchtag", "could not link model hero"},
        {"smdload absent.smd", "could not load packages/models/hero/absent.smd"},
    };
    for(const messagecase &c : cases)
    {
        runscripttext(c.script);
        EXPECT_TRUE(consolehas(c.text)) << c.script;
    }
    // The fixture's own pointer still holds the model, so TearDown deletes it as usual.
    smd::formatloading = nullptr;
    runscripttext("smdtag head eyes");
    EXPECT_TRUE(consolehas("not loading an smd"));
    runscripttext("md5pitchtarget head walk.smd");
    EXPECT_TRUE(consolehas("\frnot loading an md5"));
}

} // namespace
