// Entry point of every test program.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/random.h"
#include "tests/support/childlife.h"

// TESTSKIPPED, the exit code of a run whose every test skipped, comes from
// tests/support/discovertests.cmake, which tells CTest.
#ifndef TESTSKIPPED
#error "TESTSKIPPED is set by tests/CMakeLists.txt"
#endif

#if defined(__SANITIZE_ADDRESS__)
// A GL test process holds Mesa's allocations under the sanitizer; the
// default quarantine of freed blocks (256 MB) made each one near a gigabyte,
// and eight at once beside a build ran the machine out of memory. 64 MB
// still catches a block used soon after it was freed. ASAN_OPTIONS wins.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=64";
}

// The leak check's suppressions (tests/support/lsan.supp) are part of the
// program, not of CTest's environment: a program run by hand, plain or with
// a filter, judges leaks as CTest does.
extern "C" const char *__lsan_default_suppressions()
{
    return
#include "tests/support/lsansuppressions.inc"
        ;
}

// The sanitizer's own record of dynamic TLS blocks (kept by intercepting
// __tls_get_addr) takes a bogus range from Mesa's driver on some CPUs, and
// LeakSanitizer's thread tracer then crashes scanning it ("Tracer caught
// signal 11") after the tests passed. Without the interception those
// blocks are still found as heap blocks, through the thread's static TLS,
// so the leak check keeps them. LSAN_OPTIONS wins.
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0:intercept_tls_get_addr=0";
}
#endif

namespace
{

// Set in the processes the runner below starts, and by a person who wants
// every chosen test in one process.
const char *const ONEPROCESS = "KELVORANDIX_TESTS_IN_ONE_PROCESS";

// Runs the program with the arguments; its standard output when asked.
int runself(const std::vector<std::string> &args, std::string *output)
{
    int out[2] = {-1, -1};
    if(output && pipe(out) != 0)
        return -1;
    fflush(stdout);
    fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if(child < 0)
        return -1;
    if(child == 0)
    {
        diewithparent(parent);
        if(output)
        {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
        }
        setenv(ONEPROCESS, "1", 1);
        std::vector<char *> argv;
        for(const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    if(output)
    {
        close(out[1]);
        char chunk[4096];
        ssize_t got = 0;
        while((got = read(out[0], chunk, sizeof(chunk))) > 0)
            output->append(chunk, size_t(got));
        close(out[0]);
    }
    int status = 0;
    if(waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Whether GoogleTest counts a test or suite of the name as disabled.
bool disabledname(const std::string &name)
{
    return !name.compare(0, 9, "DISABLED_") || name.find("/DISABLED_") != std::string::npos;
}

// The full names of the tests the arguments choose, as the program lists
// them; the listing process's exit status (0 when it listed).
int chosentests(const std::vector<std::string> &args, std::vector<std::string> &names)
{
    bool alsodisabled = false;
    for(const std::string &a : args)
        alsodisabled = alsodisabled || a == "--gtest_also_run_disabled_tests";
    std::vector<std::string> list = args;
    list.push_back("--gtest_list_tests");
    std::string output;
    const int status = runself(list, &output);
    if(status != 0)
        return status;
    std::string suite;
    size_t at = 0;
    while(at < output.size())
    {
        size_t end = output.find('\n', at);
        if(end == std::string::npos)
            end = output.size();
        std::string line = output.substr(at, end - at);
        at = end + 1;
        const size_t comment = line.find('#');
        if(comment != std::string::npos)
            line.erase(comment);
        while(!line.empty() && line.back() == ' ')
            line.pop_back();
        if(line.empty())
            continue;
        if(line[0] != ' ')
            suite = line;
        else
        {
            const std::string name = line.substr(line.find_first_not_of(' '));
            // the listing names disabled tests too, which a run leaves out
            if(alsodisabled || !(disabledname(suite) || disabledname(name)))
                names.push_back(suite + name);
        }
    }
    return 0;
}

// Whether the command line could choose more than one test: CTest runs
// each test by its exact name, which the program runs as it is.
bool maychoosemany(int argc, char **argv)
{
    for(int i = 1; i < argc; i++)
    {
        if(!strncmp(argv[i], "--gtest_internal_", 17) || !strcmp(argv[i], "--gtest_list_tests") || !strncmp(argv[i], "--help", 6))
            return false;
        if(!strncmp(argv[i], "--gtest_filter=", 15))
            return strpbrk(argv[i] + 15, "*?:-") != nullptr;
    }
    return true;
}

// Every chosen test in a process of its own, as CTest runs them: a test
// starts from a fresh engine (registrations, globals, GL state), whatever
// an earlier one left. The processes' output passes through; the summary
// names the ones that failed. The verdict is CTest's: a failure fails the
// run, and so does a listing that failed or chose nothing; a run whose
// every test skipped is a skip.
int runeachapart(int argc, char **argv)
{
    std::vector<std::string> args;
    for(int i = 0; i < argc; i++)
        if(i == 0 || strncmp(argv[i], "--gtest_filter=", 15))
            args.push_back(argv[i]);
    std::vector<std::string> filtered = args;
    for(int i = 1; i < argc; i++)
        if(!strncmp(argv[i], "--gtest_filter=", 15))
            filtered.push_back(argv[i]);
    std::vector<std::string> names;
    const int listed = chosentests(filtered, names);
    if(listed != 0)
    {
        printf("\nlisting the tests failed (exit %d): nothing was run\n", listed);
        return 1;
    }
    if(names.empty())
    {
        printf("\nno test matches: nothing was run\n");
        return 1;
    }
    std::vector<std::string> failed;
    size_t skipped = 0;
    for(const std::string &name : names)
    {
        std::vector<std::string> one = args;
        one.push_back("--gtest_filter=" + name);
        const int verdict = runself(one, nullptr);
        if(verdict == TESTSKIPPED)
            skipped++;
        else if(verdict != 0)
            failed.push_back(name);
    }
    printf("\n%zu passed, %zu skipped, %zu failed\n", names.size() - failed.size() - skipped, skipped, failed.size());
    for(const std::string &name : failed)
        printf("failed: %s\n", name.c_str());
    if(!failed.empty())
        return 1;
    return skipped == names.size() ? TESTSKIPPED : 0;
}

// Set once a test program has entered its own directory: the processes a
// test starts from it (traced children, often in a scratch directory of
// their own) stay where they were started.
const char *const ENTERED = "KELVORANDIX_TESTDIR_ENTERED";

// CTest runs each program in its own directory. The engine reads data/ and
// packages/ relative to the working directory, so a program started by hand
// from elsewhere (the repository's root has both) would test other files.
void gotoowndirectory()
{
    if(getenv(ENTERED))
        return;
    setenv(ENTERED, "1", 1);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if(n <= 0)
        return;
    self[n] = '\0';
    char *slash = strrchr(self, '/');
    if(!slash)
        return;
    *slash = '\0';
    if(chdir(self[0] ? self : "/") != 0)
        fprintf(stderr, "cannot enter %s: %s\n", self, strerror(errno));
}

// Whether the command line only asks for the program's help or its list
// of tests, which run no test.
bool asksonly(int argc, char **argv)
{
    for(int i = 1; i < argc; i++)
        if(!strcmp(argv[i], "--gtest_list_tests") || !strcmp(argv[i], "--help") || !strcmp(argv[i], "-h") ||
           !strcmp(argv[i], "-?") || !strcmp(argv[i], "--gtest_help"))
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    gotoowndirectory();
    const bool asking = asksonly(argc, argv);
    if(!getenv(ONEPROCESS) && maychoosemany(argc, argv))
        return runeachapart(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // death tests fork; threads started by the engine must not be copied half-way
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The generator seeds itself from the clock on its first draw, so bots,
    // monsters and effects would play another game every run: each test
    // runs in a process of its own and starts from the same seed.
    mtseed(1);
    const int result = RUN_ALL_TESTS();
    // CTest's verdict of skipped comes from this exit code alone
    // (tests/support/discovertests.cmake), never from the output, which may
    // hold a child's "[  SKIPPED ]" relayed by a test that failed.
    const testing::UnitTest &run = *testing::UnitTest::GetInstance();
    if(result != 0 || asking)
        return result;
    // a filter that chose nothing (a misspelt name) tested nothing
    if(run.test_to_run_count() == 0)
    {
        printf("\nno test matches: nothing was run\n");
        return 1;
    }
    if(run.skipped_test_count() == run.test_to_run_count())
        return TESTSKIPPED;
    return 0;
}
