// Tests of the one fatal-error exit: the message, exit status 1, the display restored once, and nested fatal errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "engine/core/fatal.h"
#include "engine/script/serverlog.h"
#include "engine/shell/shell.h"

namespace
{

int restores = 0;

// The log goes to standard output, line-buffered as start-up makes it;
// death tests match standard error.
void logtostderr()
{
    fflush(stdout);
    dup2(2, 1);
    initlog();
}

void countrestore()
{
    restores++;
    serverlog("restored %d", restores);
}

void secondfatal()
{
    countrestore();
    fatalerror("second %d", 2);
}

void thirdfatal()
{
    fatalerror("third");
}

void nestedtwice()
{
    countrestore();
    // the exit of the second runs this, inside the handling of both
    atexit(thirdfatal);
    fatalerror("second");
}

TEST(FatalError, LogsRestoresOnceAndExitsOne)
{
    EXPECT_EXIT(
        {
            logtostderr();
            restoredisplayhook = countrestore;
            fatalerror("first %s %d", "failure", 1);
        },
        testing::ExitedWithCode(1), "first failure 1\nrestored 1\n");
}

TEST(FatalError, LongMessagesAreCutAt259Characters)
{
    EXPECT_EXIT(
        {
            logtostderr();
            restoredisplayhook = nullptr;
            fatalerror("%s", std::string(400, 'x').c_str());
        },
        testing::ExitedWithCode(1), "^" + std::string(259, 'x') + "\n$");
}

TEST(FatalError, SecondOnlyLogsAndThirdExitsAtOnce)
{
    EXPECT_EXIT(
        {
            logtostderr();
            restoredisplayhook = secondfatal;
            fatalerror("first");
        },
        testing::ExitedWithCode(1), "first\nrestored 1\nsecond 2\n$");
    EXPECT_EXIT(
        {
            logtostderr();
            restoredisplayhook = nestedtwice;
            fatalerror("first");
        },
        testing::ExitedWithCode(1), "first\nrestored 1\nsecond\n$");
}

} // namespace
