// Console lines: keeping, trimming, scrolling and logging.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/core/clock.h"
#include "engine/render/text.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/script/serverlog.h"

class Console : public testing::Test
{
protected:
    int32_t savedmaxcon = 0;
    void SetUp() override
    {
        savedmaxcon = maxcon;
        clearconsole();
    }
    void TearDown() override
    {
        maxcon = savedmaxcon;
        clearconsole();
        closelogfile();
    }
    static std::string readfile(const std::string &name)
    {
        std::ifstream f(name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

TEST_F(Console, KeepsNewestFirstUpToMaxcon)
{
    maxcon = 10;
    for(int i = 0; i < 20; i++)
        consoleprint("line %d", i);
    EXPECT_EQ(consolelines.count, 11);
    EXPECT_STREQ(consolelines[0].text, "line 19");
    EXPECT_STREQ(consolelines[10].text, "line 9");
    trimconsole();
    EXPECT_EQ(consolelines.count, 10);
    EXPECT_STREQ(consolelines[9].text, "line 10");
}

TEST_F(Console, LinesKeepTypeTimeAnd511Characters)
{
    realmillis = 1234;
    std::string longline(600, 'y');
    consoleprinttype(CON_WARN, "%s", longline.c_str());
    ASSERT_EQ(consolelines.count, 1);
    EXPECT_EQ(strlen(consolelines[0].text), 511u);
    EXPECT_EQ(consolelines[0].type, CON_WARN);
    EXPECT_EQ(consolelines[0].millis, 1234);
    realmillis = 0;
}

TEST_F(Console, LogGetsCleanUtf8LinesCutAt259)
{
    char name[] = "/tmp/consolelogXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(setlogfile(name));
    // \f3 is a colour code; 0x8B is the internal byte of U+00E9
    consoleprint("\f3red\f7 caf\x8B");
    std::string longline(300, 'z');
    consoleprint("%s", longline.c_str());
    closelogfile();
    std::string log = readfile(name);
    unlink(name);
    EXPECT_EQ(log, "red caf\xC3\xA9\n" + std::string(259, 'z') + "\n");
    // the console keeps the colour codes
    EXPECT_STREQ(consolelines[1].text, "\f3red\f7 caf\x8B");
}

TEST_F(Console, LogFileThatCannotBeOpenedLeavesTheLogAlone)
{
    EXPECT_FALSE(setlogfile("/nonexistent-dir/log.txt"));
    EXPECT_EQ(logstream(), stdout);
}

TEST_F(Console, ConskipMovesOverFilteredLines)
{
    for(int i = 0; i < 50; i++)
        consoleprinttype(i % 2 ? CON_CHAT : CON_INFO, "l%d", i);
    struct
    {
        int start, n, filter, end;
    } cases[] = {
        {0, 0, -1, 0},      // 0 only clamps
        {70, 0, -1, 49},    // clamped into range
        {0, 1000, -1, 49},  // runs off the old end
        {0, -5, -1, 0},     // runs off the new end
        {10, 3, -1, 13},
        {10, -3, -1, 7},
        {0, 1, CON_CHAT, 2},  // index 0 is "l49" (chat); the next chat line is at 2
        {0, 2, CON_INFO, 3},
        {5, 1, 0, 49},        // nothing passes: the walk ends at the far end
    };
    for(auto &c : cases)
    {
        int32_t pos = c.start;
        skipconsolelines(pos, c.n, c.filter);
        EXPECT_EQ(pos, c.end) << c.start << " " << c.n;
    }
    // typed with the widest counts, both ways
    const struct
    {
        const char *script;
        int32_t *position;
        int end;
    } typed[] = {
        {"conskip 2147483647", &conscroll, 49},
        {"conskip -2147483648", &conscroll, 0},
        {"miniconskip 2147483647", &miniconscroll, 49},
        {"miniconskip -2147483648", &miniconscroll, 0},
    };
    for(const auto &t : typed)
    {
        *t.position = 20;
        runscript(t.script);
        EXPECT_EQ(*t.position, t.end) << t.script;
    }
}
