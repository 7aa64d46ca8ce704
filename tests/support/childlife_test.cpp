// The processes the test fixtures start (Xvfb, the server and client programs, python scripts) die with the test program, also one killed halfway, and a new display answers at once.
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/clientrun.h"
#include "tests/support/freeports.h"
#include "tests/support/outsidetool.h"
#include "tests/support/pythonchild.h"
#include "tests/support/serverrun.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// What one kind of fixture started, as the test program that started it
// reports it: the pids of its processes, or none when it could not start.
using startchildren = std::function<std::vector<pid_t>()>;

struct childkind
{
    const char *name;
    startchildren start;
};

std::vector<pid_t> startdisplay()
{
    // leaked on purpose: the program that owns it is killed, not ended
    virtualdisplay *display = new virtualdisplay;
    if(!display->running())
        return {};
    return {display->processid()};
}

std::vector<pid_t> startserver()
{
    if(enet_initialize() != 0)
        return {};
    const int port = freeportpair();
    serverrun *server = new serverrun;
    if(port < 0 || !server->start({"-q" + server->file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}) ||
       !server->waitfor("dedicated server started, waiting for clients...\n"))
        return {};
    return {server->processid()};
}

std::vector<pid_t> startclient()
{
    virtualdisplay *display = new virtualdisplay("640x480x24");
    clientrun *client = new clientrun;
    if(!display->running() || !client->start({"-t0", "-w320", "-h240"}) || !client->waitforlog("init: mainloop"))
        return {};
    return {display->processid(), client->processid()};
}

std::vector<pid_t> startscript()
{
    scratchdir *dir = new scratchdir;
    const std::string script = dir->write("wait.py", "import sys, time\nprint('ready', flush=True)\ntime.sleep(3600)\n");
    pythonchild *child = new pythonchild;
    if(!startpythonchild(*child, script, {}))
        return {};
    // its first line says it runs
    pollfd p = {child->output, POLLIN, 0};
    while(child->report.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0)
        readpythonchild(*child);
    return child->report == "ready\n" ? std::vector<pid_t>{child->pid} : std::vector<pid_t>{};
}

const childkind KINDS[] = {
    {"display", startdisplay},
    {"server", startserver},
    {"client", startclient},
    {"script", startscript},
};

void PrintTo(const childkind &kind, std::ostream *out)
{
    *out << kind.name;
}

class ChildLife : public testing::TestWithParam<childkind>
{
};

// A test program (here a fork of this one) starts the fixture's processes and
// is killed before it could stop them; this process takes the orphans as
// their reaper, so their end is seen here rather than guessed.
TEST_P(ChildLife, DiesWithATestProgramKilledHalfway)
{
    const childkind &kind = GetParam();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    // close-on-exec: the children the program starts must not hold it open
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    fflush(stdout);
    fflush(stderr);
    const pid_t self = getpid();
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if(program == 0)
    {
        // nor may this test leave its stand-in behind
        diewithparent(self);
        close(report[0]);
        const std::vector<pid_t> pids = kind.start();
        for(pid_t pid : pids)
            if(write(report[1], &pid, sizeof(pid)) != ssize_t(sizeof(pid)))
                _exit(1);
        close(report[1]);
        // killed here, with every fixture still open
        for(;;)
            pause();
    }
    close(report[1]);
    std::vector<pid_t> children;
    pid_t pid = 0;
    while(read(report[0], &pid, sizeof(pid)) == ssize_t(sizeof(pid)))
        children.push_back(pid);
    close(report[0]);
    kill(program, SIGKILL);
    int status = 0;
    EXPECT_EQ(waitpid(program, &status, 0), program);
    EXPECT_FALSE(children.empty()) << kind.name << " did not start";

    // each child was handed to this process when its parent died, and ends
    // by itself; the bound only ends a test that went wrong
    for(pid_t child : children)
    {
        bool ended = false;
        for(int round = 0; round < 3000 && !ended; round++)
        {
            ended = waitpid(child, &status, WNOHANG) == child;
            if(!ended)
                usleep(10000);
        }
        EXPECT_TRUE(ended) << kind.name << " process " << child << " outlived its test program";
        if(!ended)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChildLife, testing::ValuesIn(KINDS),
                         [](const testing::TestParamInfo<childkind> &info) { return std::string(info.param.name); });

// An X client started the moment the fixture returns finds the display
// ready, on every new server.
TEST(VirtualDisplay, AnswersAClientAtOnceOnEveryStart)
{
    REQUIRE_TOOL("xdpyinfo");
    for(int start = 0; start < 5; start++)
    {
        virtualdisplay display("320x240x24");
        ASSERT_TRUE(display.running()) << display.failure;
        EXPECT_TRUE(runsilently("xdpyinfo -display " + display.name)) << "start " << start << " on " << display.name;
        EXPECT_STREQ(getenv("DISPLAY"), display.name.c_str());
    }
}

// A display server that stays after SIGTERM (Xvfb was seen to) is asked
// again, then killed, and its lock file and socket go with it: the test that
// started it ends, and leaves the display number free.
TEST(VirtualDisplay, AServerDeafToTermIsKilledAndItsFilesRemoved)
{
    scratchdir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string log = dir.file("terms");
    const std::string standin = dir.write("Xvfb", "#!/bin/sh\nexec " + std::string(debianpython) + " " +
                                                      shellquote(PROJECT_SOURCE_DIR "/tests/support/stubbornxvfb.py") + " \"$@\"\n");
    ASSERT_EQ(chmod(standin.c_str(), 0755), 0);
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.path.string() + ":" + path).c_str(), 1);
    setenv("STUBBORN_XVFB_LOG", log.c_str(), 1);
    pid_t server = -1;
    std::string lock, socketfile;
    {
        virtualdisplay display;
        setenv("PATH", path.c_str(), 1);
        ASSERT_TRUE(display.running()) << display.failure;
        server = display.processid();
        lock = "/tmp/.X" + display.name.substr(1) + "-lock";
        socketfile = "/tmp/.X11-unix/X" + display.name.substr(1);
        ASSERT_EQ(access(lock.c_str(), F_OK), 0) << lock;
        ASSERT_EQ(access(socketfile.c_str(), F_OK), 0) << socketfile;
    }
    unsetenv("STUBBORN_XVFB_LOG");
    EXPECT_EQ(kill(server, 0), -1) << "the stand-in " << server << " still runs";
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << lock;
    EXPECT_NE(access(socketfile.c_str(), F_OK), 0) << socketfile;
    const std::string terms = readfilebytes(log);
    size_t asked = 0;
    for(size_t at = terms.find("TERM"); at != std::string::npos; at = terms.find("TERM", at + 1))
        asked++;
    EXPECT_GE(asked, 2u) << "SIGTERM was not asked again";
}

// A port pair handed to one test program is not handed to another while
// the first lives, also when the other asks for a pair overlapping it, and
// is free again once the first has ended (here: been killed).
TEST(FreePorts, APairIsHeldUntilItsProgramEnds)
{
    ASSERT_EQ(enet_initialize(), 0);
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t self = getpid();
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if(program == 0)
    {
        diewithparent(self);
        close(report[0]);
        const int port = freeportpair();
        if(write(report[1], &port, sizeof(port)) != ssize_t(sizeof(port)))
            _exit(1);
        for(;;)
            pause();
    }
    close(report[1]);
    int port = -1;
    ASSERT_EQ(read(report[0], &port, sizeof(port)), ssize_t(sizeof(port)));
    close(report[0]);
    ASSERT_GT(port, 0);
    for(int overlapping : {port - 1, port, port + 1})
        EXPECT_FALSE(reserveportpair(overlapping)) << overlapping << " beside the held " << port;
    kill(program, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(reserveportpair(port)) << port;
    enet_deinitialize();
}

} // namespace
