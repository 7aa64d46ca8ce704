// Tests of the voice-chat position link against shared-memory blocks that python3 makes and reads.
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fixedtext.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/shell/voicelink.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

// python3 helpers over POSIX shared memory: "make NAME SIZE [UID]", "read
// NAME" (the fields the link writes), "clearname NAME", "unlink NAME".
const char *shmtool = R"(
import _posixshmem, mmap, os, struct, sys
cmd, name = sys.argv[1], sys.argv[2]
if cmd == 'make':
    fd = _posixshmem.shm_open(name, os.O_CREAT | os.O_EXCL | os.O_RDWR, 0o600)
    os.ftruncate(fd, int(sys.argv[3]))
    if len(sys.argv) > 4:
        os.fchown(fd, int(sys.argv[4]), -1)
    os.close(fd)
elif cmd == 'read':
    fd = _posixshmem.shm_open(name, os.O_RDONLY, 0)
    m = mmap.mmap(fd, 1068, prot=mmap.PROT_READ)
    version, tick = struct.unpack_from('<II', m, 0)
    floats = struct.unpack_from('<9f', m, 8)
    text = m[44:44 + 1024].decode('utf-32-le')
    print(version, tick)
    print(' '.join('%.4f' % (f + 0.0) for f in floats))
    print(repr(text.rstrip('\0')), text.count('\0'))
elif cmd == 'clearname':
    fd = _posixshmem.shm_open(name, os.O_RDWR, 0)
    m = mmap.mmap(fd, 1068)
    m[44:44 + 1024] = bytes(1024)
elif cmd == 'unlink':
    _posixshmem.shm_unlink(name)
)";

class voicelinktest : public ::testing::Test
{
protected:
    scratchdir dir;
    fixedtext format = "";
    std::string name;

    void SetUp() override
    {
        if(!havepythonmodule("_posixshmem"))
            GTEST_SKIP() << "python3 has no POSIX shared memory";
        // a name of this test's own, so parallel tests and a real voice
        // chat of the same user never meet
        formattext(format, "/KelvorandixLinkTest.%d.%%d", int(getpid()));
        voicelinkformat = format;
        name = voicelinkname();
        dir.write("shm.py", shmtool);
    }
    void TearDown() override
    {
        closevoicelink();
        shm("unlink");
        voicelinkformat = "/MumbleLink.%d";
    }

    std::vector<std::string> shm(const std::string &command, const std::string &extra = "")
    {
        std::string output;
        runcommand("/usr/bin/python3 " + shellquote(dir.file("shm.py")) + " " + command + " " + shellquote(name) + " " + extra + " 2>&1", output);
        std::vector<std::string> lines;
        size_t start = 0;
        for(size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(output.substr(start, end - start));
        return lines;
    }
};

TEST_F(voicelinktest, NameIsTheUsersLinkName)
{
    voicelinkformat = "/MumbleLink.%d";
    EXPECT_EQ(std::string(voicelinkname()), "/MumbleLink." + std::to_string(getuid()));
    voicelinkformat = format;
}

TEST_F(voicelinktest, WritesPositionViewAndNameIntoTheBlock)
{
    // no block yet: nothing is attached and nothing written
    openvoicelink();
    EXPECT_FALSE(voicelinkattached());
    updatevoicelink();

    ASSERT_TRUE(shm("make", "1068").empty());
    openvoicelink();
    ASSERT_TRUE(voicelinkattached());
    dynent player;
    player.origin[0] = 8;
    player.origin[1] = 16;
    player.origin[2] = 24;
    dynent *saved = localplayer;
    localplayer = &player;
    updatevoicelink();
    std::vector<std::string> seen = shm("read");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "1 1");
    EXPECT_EQ(seen[1], "-1.0000 3.0000 2.0000 0.0000 0.0000 1.0000 0.0000 1.0000 -0.0000");
    EXPECT_EQ(seen[2], "'Kelvorandix' 245");

    // looking right and up: the front follows yaw and pitch
    player.yaw = 90;
    player.pitch = 30;
    updatevoicelink();
    seen = shm("read");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "1 2");
    EXPECT_EQ(seen[1], "-1.0000 3.0000 2.0000 0.8660 0.5000 -0.0000 -0.5000 0.8660 0.0000");
    localplayer = saved;
}

TEST_F(voicelinktest, SwitchingOffAndOnAttachesAgain)
{
    ASSERT_TRUE(shm("make", "1068").empty());
    runscripttext("mumble 1");
    openvoicelink();
    ASSERT_TRUE(voicelinkattached());
    updatevoicelink();
    runscripttext("mumble 0");
    EXPECT_FALSE(voicelinkattached());
    // while off nothing attaches
    openvoicelink();
    EXPECT_FALSE(voicelinkattached());
    shm("clearname");
    runscripttext("mumble 1");
    EXPECT_TRUE(voicelinkattached());
    updatevoicelink();
    const std::vector<std::string> seen = shm("read");
    ASSERT_EQ(seen.size(), 3u);
    // the name is written again, and the tick goes on counting
    EXPECT_EQ(seen[2], "'Kelvorandix' 245");
    EXPECT_EQ(seen[0].substr(0, 2), "1 ");
    EXPECT_GT(atoi(seen[0].c_str() + 2), 1);
    closevoicelink();
    closevoicelink();
    EXPECT_FALSE(voicelinkattached());
}

TEST_F(voicelinktest, LeavesShortAndForeignBlocksAlone)
{
    // mapping 1068 bytes of a shorter block would fault at the first write
    ASSERT_TRUE(shm("make", "100").empty());
    openvoicelink();
    EXPECT_FALSE(voicelinkattached());
    updatevoicelink();
    shm("unlink");

    if(getuid() != 0)
        GTEST_SKIP() << "only root can make a block that another user owns";
    ASSERT_TRUE(shm("make", "1068 65534").empty());
    openvoicelink();
    EXPECT_FALSE(voicelinkattached());
}

} // namespace
