// Tests of the client's start-up: the "init: " phases, the fatal rows, the dedicated start, the command line, the configuration chain and what quit writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "tests/support/clientrun.h"
#include "tests/support/freeports.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// Compared byte for byte with the init.cfg that quit writes, so the order of the settings, each
// line end and the last newline count. It belongs to a first start with -t0 -w640 -h480: those
// options give the fullscreen 0, scr_w 640 and scr_h 480 rows, and the other rows hold the
// defaults. A setting that quit adds, drops or moves has to change here too.
const char *const INITCFG_DEFAULTS_640 = "// automatically written on exit, DO NOT MODIFY\n"
                                         "// modify settings in game\n"
                                         "fullscreen 0\n"
                                         "scr_w 640\n"
                                         "scr_h 480\n"
                                         "colorbits 0\n"
                                         "depthbits 0\n"
                                         "stencilbits 0\n"
                                         "fsaa -1\n"
                                         "vsync -1\n"
                                         "shaders -1\n"
                                         "shaderprecision 0\n"
                                         "forceglsl -1\n"
                                         "soundchans 32\n"
                                         "soundfreq 22050\n"
                                         "soundbufferlen 1024\n";

// Hands back an object even when the display did not come up, so each caller checks it with
// REQUIRE_DISPLAY before use. The tests hold it in a local declared before their clientrun: locals
// are destroyed in reverse order, so the display outlasts the client that draws on it.
std::unique_ptr<virtualdisplay> startdisplay(const std::string &screen = "1024x768x24", const std::vector<std::string> &extra = {})
{
    return std::make_unique<virtualdisplay>(screen, extra);
}

// A macro and not a function because FAIL() returns from the function it stands in: here that must
// be the test body itself, and from a helper the test would run on. The do/while makes it one
// statement that takes a semicolon.
#define REQUIRE_DISPLAY(d)                                                      \
    do                                                                          \
    {                                                                           \
        if(!(d)->running())                                                     \
            FAIL() << "no virtual display: " << (d)->failure;             \
    } while(0)

TEST(Startup, PhasesInOrderWithoutErrorsThenQuitWritesInitCfg)
{
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    clientrun client;
    // Quit sits behind a sleep so that it does not cut the start-up short: the last phase expected
    // below is the main loop's.
    clientresult r = client.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> expected = {"init: sdl", "init: net", "init: game", "init: video: mode", "init: video: misc", "init: gl",
                                               "init: console", "init: gl: effects", "init: world", "init: sound", "init: cfg", "init: mainloop"};
    // Whole lists are compared, so a phase that is missing, doubled, new or out of order fails,
    // not just an absent one.
    EXPECT_EQ(r.logwith("init: "), expected) << r.out;
    EXPECT_EQ(r.logwith("Library: SDL 1.2.").size(), 1u) << r.out;
    EXPECT_TRUE(r.haslog("Rendering using the OpenGL GLSL shader path.")) << r.out;
    // These are case-sensitive searches over the whole output, inside words too: a harmless new
    // log line that contains "error" or "unknown" would fail here.
    for(const char *bad : {"could not", "unknown", "error", "not supported", "cannot", "Unable"})
        EXPECT_EQ(r.out.find(bad), std::string::npos) << bad << "\n" << r.out;
    // LeakSanitizer reports on stderr, so this can fail only in a build that has it in.
    EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;

    // quit writes init.cfg byte for byte, config.cfg, and restore.cfg came
    // from the defaults of the first start
    EXPECT_EQ(readfilebytes(client.homefile("init.cfg")), INITCFG_DEFAULTS_640);
    EXPECT_FALSE(std::filesystem::exists(client.homefile("init.cfg.tmp")));
    const std::string restore = readfilebytes(client.homefile("restore.cfg"));
    // The same bind is looked for in both files: restore.cfg shows that the defaults ran,
    // config.cfg that quit saved the controls they set.
    EXPECT_NE(restore.find("bind \"ESCAPE\" [togglemainmenu]"), std::string::npos) << restore;
    EXPECT_NE(readfilebytes(client.homefile("config.cfg")).find("bind \"ESCAPE\" [togglemainmenu]"), std::string::npos);
}

TEST(Startup, QuitWritesTheResizedWindowAndKeepsAnUnwritableInitCfg)
{
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    clientrun client;
    // The window starts at 640x480 and the script resizes it, so 800 and 600 in the file can come
    // only from the resize and not from the options.
    clientresult r = client.run({"-t0", "-w640", "-h480", "-xscreenres 800 600; sleep 1 [quit]"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string init = readfilebytes(client.homefile("init.cfg"));
    // The newlines at both ends make these two whole, adjacent lines; "scr_w 8000" would not
    // match.
    EXPECT_NE(init.find("\nscr_w 800\nscr_h 600\n"), std::string::npos) << init;

    // a directory where the file should go: the write fails and says so,
    // and quit still ends normally
    clientrun blocked;
    std::filesystem::create_directory(blocked.homefile("init.cfg"));
    r = blocked.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("could not write \"init.cfg\"")) << r.out;
    EXPECT_TRUE(std::filesystem::is_directory(blocked.homefile("init.cfg")));
}

TEST(Startup, QuitOnAFullDiskKeepsWhatWasSavedAndSaysWhatFailed)
{
    REQUIRE_TOOL("ln");
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    clientrun client;
    // The keepserver command gives servers.cfg an entry, so that all three files have content to
    // lose in the second run.
    clientresult r = client.run({"-t0", "-w640", "-h480", "-xkeepserver 127.0.0.1 1000; sleep 1 [quit]"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const char *const files[] = {"init.cfg", "config.cfg", "servers.cfg"};
    std::vector<std::string> saved;
    for(const char *f : files)
    {
        saved.push_back(readfilebytes(client.homefile(f)));
        // An empty file could not show later whether its content was kept or wiped, so the test
        // stops here.
        ASSERT_FALSE(saved.back().empty()) << f;
    }
    // every file quit writes goes first to a name beside it: there the disk
    // takes no byte
    for(const char *temp : {"init.cfg.tmp", "config.cfg.tmp", "servers.cfg.new"})
        ASSERT_TRUE(runsilently("ln -s /dev/full " + shellquote(client.homefile(temp))));
    // Size and server differ from the first run on purpose. Had a write gone through, init.cfg
    // would say 800 by 600 instead of 640 by 480, so equality with the saved bytes proves that the
    // old file stayed.
    r = client.run({"-t0", "-w800", "-h600", "-xkeepserver 127.0.0.2 2000; sleep 1 [quit]"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for(size_t i = 0; i < 3; i++)
    {
        EXPECT_TRUE(r.haslog(std::string("could not write \"") + files[i] + "\"")) << files[i] << "\n" << r.out;
        // not the link put in its place (reading the device would never end)
        const std::string path = client.homefile(files[i]);
        // symlink_status looks at the name itself without following a link, so a link moved over
        // the file is not taken for a regular file. It has to be an ASSERT, to stop before the
        // read in the next step.
        ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << files[i];
        EXPECT_EQ(readfilebytes(path), saved[i]) << files[i];
    }
    // Here too the link itself is asked for, so a leftover one is found whatever it points to.
    for(const char *temp : {"init.cfg.tmp", "config.cfg.tmp", "servers.cfg.new"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(client.homefile(temp)))) << temp;

    // the next start reads what survived and, with room again, writes it back
    r = client.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readfilebytes(client.homefile("servers.cfg")), saved[2]);
    EXPECT_EQ(readfilebytes(client.homefile("init.cfg")), saved[0]);
}

// One way to make the start fail: prepare changes the client's environment or its data before it
// is started, and message is what the log must then say.
struct fatalcase
{
    const char *name;
    std::function<void(clientrun &)> prepare;
    const char *message; // the log line, or its beginning when it ends in ": "
};

// The copy comes first, so that the file is taken out of this run's own data and the shipped data
// stays whole for other tests.
void removedatafile(clientrun &c, const char *file)
{
    c.copydata();
    std::filesystem::remove(std::filesystem::path(c.data) / file);
}

TEST(Startup, FatalRowsExitOneWithTheirMessage)
{
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    const fatalcase cases[] = {
        {"no display", [](clientrun &c) { c.environment = {"SDL_VIDEODRIVER=x11", "DISPLAY="}; }, "Unable to initialize SDL: "},
        {"no notexture.png", [](clientrun &c) { removedatafile(c, "packages/textures/notexture.png"); }, "could not find core textures"},
        {"no stdlib.cfg", [](clientrun &c) { removedatafile(c, "data/stdlib.cfg"); },
         "cannot find data files (you are running from the wrong folder, try .bat file in the main folder)"},
        {"no font.cfg", [](clientrun &c) { removedatafile(c, "data/font.cfg"); }, "cannot find font definitions"},
        {"no font default",
         [](clientrun &c) {
             c.copydata();
             writefilebytes(c.data + "/data/font.cfg", "font \"other\" \"data/font.png\" 16 32\n");
         },
         "no default font specified"},
    };
    for(const fatalcase &f : cases)
    {
        // A new client for each row: the environment, copied data and home of one failure must not
        // reach the next.
        clientrun client;
        f.prepare(client);
        clientresult r = client.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
        EXPECT_TRUE(r.exited) << f.name;
        // The script would quit with status 0 if the start went through, so a 1 tells the fatal
        // exit from a normal end.
        EXPECT_EQ(r.status, 1) << f.name << "\n" << r.out << r.err;
        const std::string message = f.message;
        // A message that ends in ": " is followed by a reason that depends on the system, so it is
        // matched as a line's beginning: "Unable to initialize SDL: " takes this branch, "cannot
        // find font definitions" must be a whole line.
        if(message.size() > 2 && message.compare(message.size() - 2, 2, ": ") == 0)
            EXPECT_EQ(r.logwith(message).size(), 1u) << f.name << "\n" << r.out;
        else
            EXPECT_TRUE(r.haslog(message)) << f.name << "\n" << r.out;
        EXPECT_EQ(r.out.find("init: mainloop"), std::string::npos) << f.name;
        // A start that failed must leave no settings file behind, or the next start would read
        // values from a run that never worked.
        EXPECT_FALSE(std::filesystem::exists(client.homefile("init.cfg"))) << f.name;
    }
}

TEST(Startup, NoGlxIsFatal)
{
    // The X server runs but lacks the GLX extension, so the failure comes later than with no
    // display at all: when the OpenGL screen is created, before the "init: video: misc" phase.
    auto display = startdisplay("1024x768x24", {"-extension", "GLX"});
    REQUIRE_DISPLAY(display);
    clientrun client;
    clientresult r = client.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.logwith("Unable to create OpenGL screen: ").size(), 1u) << r.out;
    EXPECT_EQ(r.out.find("init: video: misc"), std::string::npos);
}

// A game port of its own for each server the tests start, so that parallel
// tests never meet on the default port.
std::string serverportoption()
{
    // The static makes ENet start once per test process, at the first call. If it fails, or no
    // free port is found, the option becomes "-j0".
    static bool netready = enet_initialize() == 0;
    const int port = netready ? freeportpair() : -1;
    return port > 0 ? "-j" + std::to_string(port) : std::string("-j0");
}

// Starts a dedicated client (no SDL, no display) whose home runs the
// script as "server-init.cfg", which sees the command line's values.
std::string dedicatedlog(const std::vector<std::string> &args, const std::string &serverinit, const std::string &initcfg = "")
{
    // Each call has a client and home of its own, so no init.cfg from an earlier call can change
    // the values a script prints.
    clientrun client;
    // With an empty DISPLAY there is no X display to reach, so a dedicated start that wanted one
    // could not get it.
    client.environment = {"DISPLAY="};
    writefilebytes(client.homefile("server-init.cfg"), serverinit);
    // An empty initcfg means that no file is written at all, which is the state of a first start.
    if(!initcfg.empty())
        writefilebytes(client.homefile("init.cfg"), initcfg);
    std::vector<std::string> all = {"-d", serverportoption()};
    all.insert(all.end(), args.begin(), args.end());
    // An empty log makes the callers' searches for expected text fail, so a client that did not
    // start is not mistaken for a pass.
    if(!client.start(all))
        return "";
    // The result is left unchecked: if the line does not come, the log gathered so far still goes
    // back and the caller's own checks print it. A dedicated server has no quit in its script, so
    // it is ended with finish(0) and its exit status is not handed on.
    client.waitforlog("dedicated server started, waiting for clients...");
    return client.finish(0).out;
}

TEST(Startup, OneHostsAListenServerBesideTheWindow)
{
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    clientrun client;
    // Unlike the plain -d of the dedicated tests, -d1 keeps the window, so this run needs a
    // display and reaches both the server's line and the main loop.
    clientresult r = client.run({"-d1", serverportoption(), "-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("listen server started")) << r.out;
    EXPECT_TRUE(r.haslog("init: mainloop")) << r.out;
}

TEST(Startup, DedicatedNeverStartsSdl)
{
    const std::string log = dedicatedlog({}, "");
    // One string with both lines: nothing may be logged between the two phases.
    EXPECT_NE(log.find("init: net\ninit: game\n"), std::string::npos) << log;
    EXPECT_NE(log.find("dedicated server started, waiting for clients...\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("init: sdl"), std::string::npos) << log;
    EXPECT_EQ(log.find("init: video"), std::string::npos) << log;
}

TEST(StartupOptions, OptionsStoreTheirValues)
{
    // The script runs as server-init.cfg, after the options were taken, and prints the seven
    // variables in one line, in the order the table's values have.
    const std::string show = "echo (format \"values %1 %2 %3 %4 %5 %6 %7\" $scr_w $scr_h $shaders $forceglsl $shaderprecision $fullscreen $fsaa)\n";
    // In the table -1 is a value no option has set. Widths are held to 320..10000 and heights to
    // 200..10000: -w100 gives 320, -h20000 gives 10000, and a number too long for an int ends at
    // the limit on its side. Text without digits counts as 0, so -wabc gives 320, and -a010 is
    // decimal 10. The letters of -f act from left to right: in -f0g the g turns shaders back on,
    // in -fg0 the 0 turns them off but leaves forceglsl at 1.
    struct optioncase
    {
        std::vector<std::string> args;
        const char *values; // scr_w scr_h shaders forceglsl shaderprecision fullscreen fsaa
    } cases[] = {
        {{"-w100"}, "320 -1 -1 -1 0 1 -1"},
        {{"-h20000"}, "-1 10000 -1 -1 0 1 -1"},
        {{"-w1280", "-h720"}, "1280 720 -1 -1 0 1 -1"},
        {{"-h720", "-w1280"}, "1280 720 -1 -1 0 1 -1"},
        {{"-w20000", "-h100"}, "10000 200 -1 -1 0 1 -1"},
        {{"-f0g"}, "-1 -1 1 1 0 1 -1"},
        {{"-fg0"}, "-1 -1 0 1 0 1 -1"},
        {{"-f2"}, "-1 -1 1 -1 1 1 -1"},
        {{"-fa"}, "-1 -1 1 0 0 1 -1"},
        {{"-f"}, "-1 -1 0 -1 0 1 -1"},
        {{"-fxyz"}, "-1 -1 0 -1 0 1 -1"},
        {{"-t0", "-a4", "-r"}, "-1 -1 -1 -1 0 0 4"},
        {{"-w99999999999999", "-h-99999999999999"}, "10000 200 -1 -1 0 1 -1"},
        {{"-wabc", "-t", "-a010"}, "320 -1 -1 -1 0 0 10"},
    };
    for(const optioncase &c : cases)
    {
        const std::string log = dedicatedlog(c.args, show);
        // The "values " in front and the newline behind pin the whole row, so a last value of 4
        // does not match 40.
        EXPECT_NE(log.find(std::string("values ") + c.values + "\n"), std::string::npos) << c.args[0] << "\n" << log;
        EXPECT_EQ(log.find("unknown command-line option"), std::string::npos) << c.args[0] << "\n" << log;
    }
}

TEST(StartupOptions, OptionsBeatInitCfgAndUnknownWordsAreReported)
{
    const std::string show = "echo (format \"values %1 %2 %3\" $fullscreen $fsaa $vsync)\n";
    // init.cfg sets all three, the options two of them. The expected "0 4 1" has fullscreen and
    // fsaa from the options and vsync from the file, which proves that the file was read and then
    // overruled.
    std::string log = dedicatedlog({"-t0", "-a4"}, show, "fullscreen 1\nfsaa 2\nvsync 1\n");
    EXPECT_NE(log.find("values 0 4 1\n"), std::string::npos) << log;

    // A word without a dash and an unknown letter are both reported, while the server's own -c and
    // -n must not be.
    log = dedicatedlog({"foo", "-Zbar", "-c5", "-nmyserver"}, "echo (format \"host %1 %2\" $maxclients $serverdesc)\n");
    EXPECT_NE(log.find("unknown command-line option: foo\n"), std::string::npos) << log;
    EXPECT_NE(log.find("unknown command-line option: -Zbar\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown command-line option: -c5"), std::string::npos) << log;
    EXPECT_EQ(log.find("unknown command-line option: -nmyserver"), std::string::npos) << log;
}

TEST(StartupOptions, LogFileAndPackageDirectory)
{
    clientrun client;
    client.environment = {"DISPLAY="};
    scratchdir packages;
    writefilebytes(packages.file("server-init.cfg"), "echo FROM-PACKAGE\n");
    // The order matters: -k stands before -g, so the line about the package directory still goes
    // to the output that the test reads. After -g it would land in the log file.
    ASSERT_TRUE(client.start({"-d", serverportoption(), "-k" + packages.path.string(), "-gserver.log"}));
    // The loop below reads this file itself, because the server's start line no longer appears in
    // the client's output.
    const std::string logpath = client.homefile("server.log");
    // the deadline only ends a run that went wrong
    for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        readfilebytes(logpath).find("dedicated server started") == std::string::npos && std::chrono::steady_clock::now() < until;)
        usleep(100000);
    clientresult r = client.finish(0);
    EXPECT_TRUE(r.haslog("Adding package directory: " + packages.path.string() + "/")) << r.out;
    EXPECT_TRUE(r.haslog("Setting log file: server.log")) << r.out;
    // from then on the log goes to the file in the home directory
    EXPECT_EQ(r.out.find("init: net"), std::string::npos) << r.out;
    const std::string log = readfilebytes(logpath);
    EXPECT_NE(log.find("init: net\ninit: game\nFROM-PACKAGE\ndedicated server started, waiting for clients...\n"), std::string::npos) << log;
}

TEST(StartupOptions, BothMapFormsLoadTheSameMap)
{
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    // With the packages/ prefix, without it, and with "." and ".." steps to resolve: all three
    // must end at the same packages/base/dm1.ogz.
    for(const char *option : {"-lpackages/base/dm1", "-lbase/dm1", "-l./base/x/../dm1"})
    {
        clientrun client;
        clientresult r = client.run({"-t0", "-w640", "-h480", option, "-xsleep 1 [quit]"});
        EXPECT_EQ(r.status, 0) << option << r.out << r.err;
        EXPECT_TRUE(r.haslog("init: localconnect")) << option;
        // no such map ships with the data: the loader names the file it tried
        EXPECT_TRUE(r.haslog("could not read map packages/base/dm1.ogz")) << option << "\n" << r.out;
    }
}

TEST(ConfigChain, DefaultsOnlyWithoutConfigAndOnceRunsOnce)
{
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    clientrun client;
    writefilebytes(client.homefile("config.cfg"), "echo CONFIG-RAN\n");
    writefilebytes(client.homefile("autoexec.cfg"), "echo AUTOEXEC-RAN\n");
    writefilebytes(client.homefile("once.cfg"), "echo ONCE-RAN\n");
    writefilebytes(client.homefile("auth.cfg"), "echo AUTH-RAN\n");
    clientresult r = client.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // One search for all four lines checks the order and that nothing is logged between them;
    // once.cfg comes last.
    EXPECT_NE(r.out.find("CONFIG-RAN\nAUTOEXEC-RAN\nAUTH-RAN\nONCE-RAN\n"), std::string::npos) << r.out;
    // The user's config.cfg had content, so the defaults did not run and no restore.cfg was made
    // from them.
    EXPECT_FALSE(std::filesystem::exists(client.homefile("restore.cfg")));
    EXPECT_FALSE(std::filesystem::exists(client.homefile("once.cfg")));

    // The same home again: once.cfg was removed after it ran, so its line must be gone now.
    r = client.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    EXPECT_EQ(r.out.find("ONCE-RAN"), std::string::npos) << r.out;

    // a "once.cfg" that is not the user's own (here: in the data) stays
    clientrun shipped;
    shipped.copydata();
    writefilebytes(shipped.data + "/once.cfg", "echo SHIPPED-ONCE\n");
    r = shipped.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    EXPECT_TRUE(r.haslog("SHIPPED-ONCE")) << r.out;
    EXPECT_TRUE(std::filesystem::exists(shipped.data + "/once.cfg"));
}

TEST(ConfigChain, UnreadableConfigIsReportedAndNotOverwritten)
{
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    clientrun client;
    // a directory cannot be read as a file, whoever runs the test
    std::filesystem::create_directory(client.homefile("config.cfg"));
    clientresult r = client.run({"-t0", "-w640", "-h480", "-xsleep 1 [quit]"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("could not read \"config.cfg\"")) << r.out;
    // A config that could not be read is not written on quit either. A write attempt onto the
    // directory would fail with this message, so its absence shows that none was made.
    EXPECT_EQ(r.out.find("could not write \"config.cfg\""), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_directory(client.homefile("config.cfg")));
    // The defaults ran in place of the unreadable file, so the player still has controls.
    EXPECT_TRUE(std::filesystem::exists(client.homefile("restore.cfg")));
}

TEST(ConfigChain, EmptyFilesRunAsNothingAndAnEmptyConfigCountsAsNone)
{
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    clientrun client;
    for(const char *name : {"config.cfg", "autoexec.cfg", "once.cfg", "empty.cfg"})
        writefilebytes(client.homefile(name), "");
    // The script asks for the bind of W after the configuration has run; concat joins with a
    // space, so the default bind gives "AFTER forward".
    clientresult r = client.run({"-t0", "-w640", "-h480", "-xexec empty.cfg; echo (concat AFTER (getbind W)); sleep 1 [quit]"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("could not read"), std::string::npos) << r.out;
    // the controls come from the defaults, which ran in place of the empty config
    EXPECT_TRUE(r.haslog("AFTER forward")) << r.out;
    EXPECT_TRUE(std::filesystem::exists(client.homefile("restore.cfg")));
    // The empty file was not kept as it was: quit filled it with the binds the defaults had set.
    // This is the opposite of an unreadable config.cfg, which is left alone.
    EXPECT_NE(readfilebytes(client.homefile("config.cfg")).find("bind "), std::string::npos);
    // an empty once.cfg ran, so it goes like any other
    EXPECT_FALSE(std::filesystem::exists(client.homefile("once.cfg")));
}

TEST(StartupData, ImagesAreValidAndTheScriptMakesThemAgain)
{
    REQUIRE_TOOL("pngcheck");
    REQUIRE_TOOL("python3");
    const char *const files[] = {"packages/textures/notexture.png", "data/background.png", "data/background_detail.png",
                                 "data/background_decal.png", "data/logo.png", "data/logo_1024.png", "data/mapshot_frame.png",
                                 "data/loading_frame.png", "data/loading_bar.png", "data/font.png", "data/font.cfg"};
    scratchdir made;
    // The script gets an empty directory as its target and builds the same relative paths there,
    // so the committed files are not touched and can be compared one by one.
    ASSERT_TRUE(runsilently("python3 " + shellquote(std::string(PROJECT_SOURCE_DIR) + "/tools/makedata.py") + " " + shellquote(made.path.string())));
    for(const char *file : files)
    {
        const std::string committed = std::string(PROJECT_SOURCE_DIR) + "/" + file;
        // font.cfg is in the list for the comparison but is no image, so pngcheck skips it.
        if(std::string(file).find(".png") != std::string::npos)
        {
            EXPECT_TRUE(runsilently("pngcheck -q " + shellquote(committed))) << file;
        }
        // Bytes are compared, not pixels: an image edited by hand, or a script changed without
        // committing its new output, fails here.
        EXPECT_EQ(readfilebytes(committed), readfilebytes(made.file(file))) << file << " differs from what tools/makedata.py makes";
    }
}

TEST(StartScript, ReadmeCommandStartsTheClientAndQuitExitsZero)
{
    auto display = startdisplay();
    REQUIRE_DISPLAY(display);
    const std::string readme = readfilebytes(std::string(PROJECT_SOURCE_DIR) + "/README.md");
    // Only the README's first line counts, so the start command has to stay there, in exactly this
    // form.
    const std::string first = readme.substr(0, readme.find('\n'));
    EXPECT_NE(first.find("`sh tools/client.sh [options]`"), std::string::npos) << first;

    clientrun client;
    // HOME points at the scratch home, as -q does below, so that neither the script nor the client
    // writes to the home of whoever runs the test.
    client.environment = {std::string("KELVORANDIX_BUILD=") + CLIENT_BUILD_DIR, "HOME=" + client.home.path.string()};
    client.startargs({"/bin/sh", std::string(PROJECT_SOURCE_DIR) + "/tools/client.sh", "-q" + client.home.path.string(), "-t0", "-w640",
                      "-h480", "-xsleep 1 [quit]"});
    // Unlike the dedicated servers, this client quits by itself, so it is given time to end and
    // its own exit status, passed on by the script, is checked.
    clientresult r = client.finish(300);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("init: mainloop")) << r.out;
    EXPECT_TRUE(std::filesystem::exists(client.homefile("init.cfg")));
}

} // namespace
