// A test program's randomness, and its verdicts: every test starts from the
// same draws, and a program run by hand or by CTest reports a failure as a
// failure and a skip as a skip, whatever output a test relays.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/random.h"
#include "tests/support/childoutput.h"
#include "tests/support/outsidetool.h"

namespace
{

TEST(TestPrograms, StartFromTheSameDraws)
{
    uint32_t first[4];
    for(uint32_t &v : first)
        v = mtnext();
    mtseed(1);
    for(uint32_t v : first)
        EXPECT_EQ(v, mtnext());
}

// This program's path.
std::string ownprogram()
{
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    return n > 0 ? std::string(self, size_t(n)) : std::string();
}

// Runs a program as a person runs it from a shell: not told that it is a
// runner's child (KELVORANDIX_TESTS_IN_ONE_PROCESS), so its own runner
// takes the command line.
childoutput runprogram(const std::vector<std::string> &args)
{
    return runforoutput(args[0], args, [] { unsetenv("KELVORANDIX_TESTS_IN_ONE_PROCESS"); });
}

// The children of the verdict tests below, disabled: run only when a test
// names them.
TEST(TestPrograms, DISABLED_Passes)
{
    SUCCEED();
}

TEST(TestPrograms, DISABLED_Skips)
{
    GTEST_SKIP() << "on purpose";
}

// A test that fails after relaying the output of a child that skipped, as
// the trace tests relay their traced child's.
TEST(TestPrograms, DISABLED_FailsBesideASkippingChild)
{
    const childoutput child = runprogram({ownprogram(), "--gtest_also_run_disabled_tests", "--gtest_filter=TestPrograms.DISABLED_Skips"});
    ASSERT_NE(child.output.find("[  SKIPPED ]"), std::string::npos) << child.output;
    EXPECT_EQ(child.status, 0) << child.output;
}

// A text as one argument of a CMake command.
std::string cmakeword(const std::string &text)
{
    return "[==[" + text + "]==]";
}

const std::string DISABLEDFILTER = "--gtest_filter=TestPrograms.DISABLED_*";

// By hand, each chosen test in its own process: a failure beside a skip is
// a failed run, and the summary counts each verdict.
TEST(TestProgramVerdicts, ByHandAFailureBesideASkipFails)
{
    const childoutput run = runprogram({ownprogram(), "--gtest_also_run_disabled_tests", DISABLEDFILTER});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("\n1 passed, 1 skipped, 1 failed\nfailed: TestPrograms.DISABLED_FailsBesideASkippingChild\n"),
              std::string::npos)
        << run.output;
}

// The exit codes a program run by hand gives, which CTest reads (a skip is
// TESTSKIPPED, a failure 1): one test chosen by its name, and tests chosen
// by a pattern, run apart.
TEST(TestProgramVerdicts, ByHandEveryVerdictIsTheExitCode)
{
    struct verdictcase
    {
        std::vector<std::string> args;
        int status;
    };
    const verdictcase cases[] = {
        {{"--gtest_also_run_disabled_tests", "--gtest_filter=TestPrograms.DISABLED_Passes"}, 0},
        {{"--gtest_also_run_disabled_tests", "--gtest_filter=TestPrograms.DISABLED_Skips"}, TESTSKIPPED},
        {{"--gtest_also_run_disabled_tests", "--gtest_filter=TestPrograms.DISABLED_FailsBesideASkippingChild"}, 1},
        {{"--gtest_also_run_disabled_tests", "--gtest_filter=TestPrograms.DISABLED_Skip*"}, TESTSKIPPED},
        {{"--gtest_also_run_disabled_tests", "--gtest_filter=TestPrograms.DISABLED_Pass*:TestPrograms.DISABLED_Skip*"}, 0},
        // a misspelt name, or disabled tests left out, test nothing
        {{"--gtest_filter=TestPrograms.NoSuchTest"}, 1},
        {{"--gtest_filter=TestPrograms.NoSuch*"}, 1},
        {{DISABLEDFILTER}, 1},
    };
    for(const verdictcase &c : cases)
    {
        std::vector<std::string> args = {ownprogram()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const childoutput run = runprogram(args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.output;
    }
}

// A listing that fails (here an output file that cannot be written, where
// GoogleTest aborts) runs nothing, and the runner says so with a failure.
TEST(TestProgramVerdicts, ByHandAFailedListingFails)
{
    const childoutput run = runprogram({ownprogram(), "--gtest_output=xml:/proc/no/such/directory/tests.xml"});
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("listing the tests failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(" passed, "), std::string::npos) << run.output;
}

// CTest's verdicts, with the program's tests registered as the build
// registers them (tests/support/discovertests.cmake). The children are
// disabled, so a stand-in program lists them under names of their own and
// runs each as this program runs it.
TEST(TestProgramVerdicts, UnderCTestAFailureBesideASkipFails)
{
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string standin = dir.write("standin", "#!/bin/sh\n"
                                                     "case \"$1\" in\n"
                                                     "--gtest_list_tests) printf 'Verdicts.\\n  Passes\\n  Skips\\n  FailsBesideASkippingChild\\n' ;;\n"
                                                     "*) exec " + shellquote(ownprogram()) +
                                                         " --gtest_also_run_disabled_tests --gtest_filter=TestPrograms.DISABLED_${1#--gtest_filter=Verdicts.} ;;\n"
                                                         "esac\n");
    ASSERT_EQ(chmod(standin.c_str(), 0755), 0);
    dir.write("CTestTestfile.cmake", "include(" + cmakeword(DISCOVERTESTS_SCRIPT) + ")\n" + "writetestlist(" + cmakeword(standin) + " " +
                                         cmakeword(dir.path.string()) + " 60 " + cmakeword(dir.file("tests.cmake")) + " LABELS verdicts)\n" +
                                         "include(" + cmakeword(dir.file("tests.cmake")) + ")\n");
    const childoutput run = runprogram({CTEST_PROGRAM, "--test-dir", dir.path.string()});
    EXPECT_NE(run.status, 0) << run.output;
    const struct
    {
        const char *test, *verdict;
    } expected[] = {
        {"Verdicts.Passes ", "   Passed"},
        {"Verdicts.Skips ", "***Skipped"},
        {"Verdicts.FailsBesideASkippingChild ", "***Failed"},
    };
    for(const auto &e : expected)
    {
        const size_t at = run.output.find(e.test);
        ASSERT_NE(at, std::string::npos) << e.test << "\n" << run.output;
        const size_t end = run.output.find('\n', at);
        const std::string line = run.output.substr(at, end - at);
        EXPECT_NE(line.find(e.verdict), std::string::npos) << line;
    }
}

} // namespace
