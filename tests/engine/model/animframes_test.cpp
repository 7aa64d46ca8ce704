// Animation files loaded by the md5, smd and iqm anim commands of a model script: frame counts and times past what the file can hold are refused by name, the frames a file holds load.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/paths.h"
#include "engine/model/animmodel.h"
#include "engine/model/skelmodel.h"
#include "tests/support/consolecapture.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

namespace
{

const char *const WRITER = PROJECT_SOURCE_DIR "/tools/skelfiles.py";

// The writer's tube of two joints bends over 8 frames.
const int WORMFRAMES = 8;

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if(at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

class AnimationFrames : public testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        std::string out;
        ASSERT_TRUE(runcommand("/usr/bin/python3 " + shellquote(WRITER) + " worm:2 " + shellquote(home.path.string()) + " worm 2>&1", out))
            << out;
    }
};

TEST_F(AnimationFrames, CountsPastWhatTheFileHoldsAreRefusedByName)
{
    const std::string md5anim = readfilebytes(home.file("worm_bend.md5anim")), smdanim = readfilebytes(home.file("worm_bend.smd"));
    const std::string iqm = readfilebytes(home.file("worm.iqm"));
    const struct
    {
        const char *name, *format, *mesh, *anim;
        std::string animbytes;
        const char *refusal; // empty: the animation loads with its frames
    } cases[] = {
        {"md5held", "md5", "worm.md5mesh", "bend.md5anim", md5anim, ""},
        {"md5stated", "md5", "worm.md5mesh", "bend.md5anim", replaced(md5anim, "numFrames 8", "numFrames 1000000"),
         "md5: packages/models/md5stated/bend.md5anim has 1000000 frames, more than the file can hold"},
        {"smdheld", "smd", "worm.smd", "bend.smd", smdanim, ""},
        // a later time makes every frame before it, as copies
        {"smdgap", "smd", "worm.smd", "bend.smd", replaced(smdanim, "time 7", "time 9"), ""},
        {"smdstated", "smd", "worm.smd", "bend.smd", replaced(smdanim, "time 7", "time 500000"),
         "smd: packages/models/smdstated/bend.smd has a frame time past the frames the file can hold"},
        {"iqmheld", "iqm", "worm.iqm", "worm.iqm", iqm, ""},
        {"iqmstill", "iqm", "worm.iqm", "worm.iqm", iqmstill(iqm, WORMFRAMES), ""},
        {"iqmstated", "iqm", "worm.iqm", "worm.iqm", iqmstill(iqm, 1u << 19),
         "iqm: animation 0 of packages/models/iqmstated/worm.iqm has 524288 frames, more than the file can hold"},
    };
    for(const auto &c : cases)
    {
        const std::filesystem::path dir = home.path / "packages" / "models" / c.name;
        std::filesystem::create_directories(dir);
        if(strcmp(c.mesh, c.anim))
            writefilebytes((dir / c.mesh).string(), readfilebytes(home.file(c.mesh)));
        writefilebytes((dir / c.anim).string(), c.animbytes);
        writefilebytes((dir / (std::string(c.format) + ".cfg")).string(),
                       std::string(c.format) + "load " + c.mesh + "\n" + c.format + "anim idle " + c.anim + "\n");
        model *m = loadmodelbyname(c.name, false);
        // a refused animation leaves the model, which draws without it
        ASSERT_NE(m, nullptr) << c.name;
        const skeleton *s = static_cast<skeletalmeshgroup *>(static_cast<animatedmodel *>(m)->parts[0]->meshes)->skel;
        if(c.refusal[0])
        {
            EXPECT_TRUE(consolehas(c.refusal)) << c.name << ": " << lastconsoleline();
            EXPECT_EQ(s->numframes, 0) << c.name;
        }
        else
            EXPECT_EQ(s->numframes, strcmp(c.name, "smdgap") ? WORMFRAMES : WORMFRAMES + 2) << c.name;
    }
}

} // namespace
