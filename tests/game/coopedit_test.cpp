// Cooperative editing between two client programs through the server program: edits typed through key bindings reach the other editor, both keep the same map, and a third peer's malformed edits change neither.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>
#include <zlib.h>

#include "base/dynarray.h"
#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/edit/edit.h"
#include "engine/edit/editops.h"
#include "engine/script/runscript.h"
#include "engine/world/mapfile.h"
#include "engine/world/world.h"
#include "game/rules/protocol.h"
#include "tests/support/clientrun.h"
#include "tests/support/freeports.h"
#include "tests/support/liveserver.h"
#include "tests/support/mapbytes.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverrun.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// The screen is the window's size, so the pointer stays in the window whose
// keyboard focus follows it.
const char *const SCREEN = "640x480x24";
const char *const STEPKEY = "F12";
const char *const REFUSED = "operation not available in multiplayer";

// Texture slots both editors' map settings define, so a texture step has
// somewhere to go.
const char *const TEXTURES = "texturereset\ntexture c coopa.png\ntexture c coopb.png\ntexture c coopc.png\ntexture c coopd.png\n";

// One client program on its own virtual display, driven by one key whose
// binding runs the step file the test writes into its home.
struct editor
{
    std::unique_ptr<virtualdisplay> display;
    clientrun run;
    std::string name;
    int steps = 0;

    bool start(const std::string &who)
    {
        name = who;
        display = std::make_unique<virtualdisplay>(SCREEN);
        if(!display->running())
            return false;
        run.environment.push_back("DISPLAY=" + display->name);
        // one unit of mouse motion turns the view by one degree
        const std::string init = "glare 0; shadowmap 0; sensitivity 33; sensitivityscale 1; mouseaccel 0; name " + who +
                                 "; steptaken = 0; bind " + STEPKEY + " [exec step.cfg]; editbind " + STEPKEY +
                                 " [exec step.cfg]; sleep 600000 [quit]; sleep 1 [sleep 1 [echo FRAMES-DRAWN]]";
        return run.start({"-t0", "-w640", "-h480", "-x" + init}) && run.waitforlog("FRAMES-DRAWN", 120);
    }

    bool xdotool(const std::string &args) const { return runsilently("DISPLAY=" + display->name + " xdotool " + args); }

    // Runs script text through the bound key; the new part of the log once
    // the step has run, or "" when it did not run in time.
    std::string step(const std::string &script, int seconds = 60)
    {
        const std::string number = std::to_string(++steps);
        const std::string done = "STEPDONE " + name + " " + number;
        const size_t from = run.logsofar().size();
        // a step runs once however often its key is pressed
        run.home.write("step.cfg", "if (!= $steptaken " + number + ") [\nsteptaken = " + number + "\n" + script + "\necho " + done + "\n]\n");
        for(int tries = 0; tries < 3; tries++)
        {
            // a press the window missed (still starting) is repeated; one
            // that was only late runs nothing more
            xdotool(std::string("key ") + STEPKEY);
            if(run.waitforlog(done, seconds / 3))
                return run.logsofar().substr(from);
        }
        return "";
    }

    // Waits until the log, from offset on, holds the text.
    bool waitfornew(const std::string &text, size_t from, int seconds = 60) const
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for(;;)
        {
            const std::string log = run.logsofar();
            if(log.size() > from && log.find(text, from) != std::string::npos)
                return true;
            if(std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Steps until the echoed text appears in what a step printed; the
    // deadline only ends a run that went wrong.
    bool stepuntil(const std::string &script, const std::string &want, int seconds = 300)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for(;;)
        {
            const std::string out = step(script);
            if(out.find(want) != std::string::npos)
                return true;
            if(out.empty() || std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // The client's own clock, read by a step; -1 when the step did not run.
    int millis()
    {
        const std::string out = step("echo MILLIS (getmillis 1)");
        const size_t at = out.find("MILLIS ");
        return at == std::string::npos ? -1 : atoi(out.c_str() + at + 7);
    }

    bool joined() { return stepuntil("if (>= (getclientnum) 0) [echo JOINED]", "JOINED"); }

    // Edit mode on, the view straight down at the floor under the spawn
    // point: the mouse turns it past the limit, where the pitch stops.
    bool lookdown()
    {
        if(!stepuntil("if (! $editing) [edittoggle]; echo EDITING $editing", "EDITING 1"))
            return false;
        for(int i = 0; i < 3; i++)
        {
            xdotool("mousemove_relative -- 0 150");
            // the frame that took the motion puts the pointer back (the
            // next move starts from there): the second step's frame comes
            // after that one
            if(step("echo MOVED").empty() || step("echo MOVED").empty())
                return false;
        }
        return stepuntil("echo PITCH (getcampitch)", "PITCH -90");
    }

    std::string mapfile() const { return run.homefile("packages/base/coopcheck.ogz"); }

    bool alive() { return run.running(); }
};

int countof(const std::string &text, const std::string &what)
{
    int n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

// Finds the recent-texture section of a raw map (after the header, the
// variables, the game's name and its data) and prints whether two maps
// differ in it alone.
const char *const recentonly = R"PY(
import sys
def recent(data):
    at = 40
    for _ in range(int.from_bytes(data[32:36], 'little')):
        kind = data[at]; at += 1
        at += 2 + int.from_bytes(data[at:at + 2], 'little')
        if kind == 2:
            at += 2 + int.from_bytes(data[at:at + 2], 'little')
        else:
            at += 4
    at += 1 + data[at] + 1
    at += 2
    at += 2 + int.from_bytes(data[at:at + 2], 'little')
    count = int.from_bytes(data[at:at + 2], 'little')
    return at, at + 2 + 2 * count
a = open(sys.argv[1], 'rb').read()
b = open(sys.argv[2], 'rb').read()
(sa, ea), (sb, eb) = recent(a), recent(b)
if a == b:
    print('same')
elif sa == sb and a[:sa] == b[:sb] and a[ea:] == b[eb:]:
    print('recent only: %d and %d entries' % ((ea - sa - 2) // 2, (eb - sb - 2) // 2))
else:
    print('elsewhere')
)PY";

class CoopEdit : public testing::Test
{
protected:
    serverrun server;
    int port = -1;
    editor a, b;
    // the gunzipped map both held at the last agreement
    std::string agreed;

    void SetUp() override
    {
        if(!havecommand("xdotool") || !havecommand("gzip") || !havecommand("python3"))
            GTEST_SKIP() << "xdotool, gzip and python3 are needed";
        ASSERT_EQ(enet_initialize(), 0);
        // no rotation: the server starts in cooperative editing
        server.writeconfig("publicserver 0\n");
        port = freeportpair();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(server.start({"-q" + server.file("home"), "-i127.0.0.1", "-j" + std::to_string(port), "-m"}));
        ASSERT_TRUE(server.waitfor("dedicated server started, waiting for clients...\n")) << server.out() << server.err();
    }

    void TearDown() override
    {
        for(editor *e : {&b, &a})
            if(e->display && e->run.running())
            {
                e->run.home.write("step.cfg", "quit\n");
                e->xdotool(std::string("key ") + STEPKEY);
                e->run.finish(10);
            }
        server.stop();
        enet_deinitialize();
    }

    void startclient(editor &e, const char *who)
    {
        if(!e.start(who))
        {
            if(!e.display->running())
                FAIL() << "no virtual display: " << e.display->failure;
            FAIL() << who << " did not start: " << e.run.logsofar();
        }
    }

    std::string connect() const { return "connect 127.0.0.1 " + std::to_string(port); }

    // Both save their maps until the files gunzip to the same bytes; the
    // relay may still be on its way after a step. The deadline only ends a
    // run that went wrong.
    bool mapsagree(std::string &why)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while(std::chrono::steady_clock::now() < until)
        {
            if(a.step("savemap coopcheck").empty() || b.step("savemap coopcheck").empty())
            {
                why = "a client did not run its step";
                return false;
            }
            const std::string ma = readgzipbytes(a.mapfile()), mb = readgzipbytes(b.mapfile());
            if(!ma.empty() && ma == mb)
            {
                agreed = ma;
                return true;
            }
            why = ma.empty() ? "no map saved" : "the maps differ";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // One editor's turn: the step runs, the other editor sees its effect,
    // and the map changed or stayed as the turn expects.
    enum outcome
    {
        CHANGES,
        KEEPS,
        EITHER // a rebuild may regroup faces without an edit of the cells
    };
    void turn(editor &e, const std::string &script, outcome expect = CHANGES)
    {
        const std::string before = agreed;
        const std::string out = e.step(script);
        ASSERT_FALSE(out.empty()) << e.name << " did not run: " << script;
        std::string why;
        ASSERT_TRUE(mapsagree(why)) << why << " after " << e.name << ": " << script;
        if(expect == CHANGES)
        {
            EXPECT_TRUE(agreed != before) << e.name << "'s " << script << " changed nothing";
        }
        else if(expect == KEEPS)
        {
            EXPECT_TRUE(agreed == before) << e.name << "'s " << script << " changed the map";
        }
    }

    // What python3 says of the two saved maps.
    std::string comparerecent()
    {
        const std::string ra = a.run.homefile("a.raw"), rb = b.run.homefile("b.raw");
        const std::string script = a.run.home.write("recent.py", recentonly);
        std::string out;
        if(!runsilently("gunzip -c " + shellquote(a.mapfile()) + " > " + shellquote(ra)) ||
           !runsilently("gunzip -c " + shellquote(b.mapfile()) + " > " + shellquote(rb)) ||
           !runcommand("python3 " + shellquote(script) + " " + shellquote(ra) + " " + shellquote(rb), out))
            return "python3 failed";
        return out;
    }

    void sharestartmap();

    // The editor leaves and connects again; the one who stayed uploads the
    // map as it is now and the returning one fetches it, so both start
    // again from the same map.
    void comeback(editor &e, editor &stayed)
    {
        ASSERT_FALSE(e.step("disconnect").empty());
        ASSERT_NE(stayed.step("sendmap").find("sending map..."), std::string::npos);
        ASSERT_FALSE(e.step(connect()).empty());
        ASSERT_TRUE(e.joined()) << e.run.logsofar();
        const size_t fetch = e.run.logsofar().size();
        e.step("getmap");
        ASSERT_TRUE(e.waitfornew("received map", fetch)) << e.run.logsofar();
        bothediting();
    }

    // Both clients in edit mode on the server's map, looking at the same
    // floor cell.
    void bothediting()
    {
        ASSERT_TRUE(a.lookdown()) << a.run.logsofar();
        ASSERT_TRUE(b.lookdown()) << b.run.logsofar();
        std::string why;
        ASSERT_TRUE(mapsagree(why)) << why;
    }
};

// A start map with something on it and its settings, in the first editor's
// home: made here with the engine the clients run.
void writesettings(const editor &e)
{
    std::filesystem::create_directories(e.run.home.path / "packages" / "base");
    e.run.home.write("packages/base/coopstart.cfg", TEXTURES);
    // the maps of the test bring their own textures: none of the shipped
    // default slots come first (they would lengthen the recent lists)
    std::filesystem::create_directories(e.run.home.path / "data");
    e.run.home.write("data/default_map_settings.cfg", "// the test's maps declare their own textures\n");
}

void writestartmap(const editor &e)
{
    writesettings(e);
    ASSERT_NE(sethomedirectory(e.run.home.path.string().c_str()), nullptr);
    runscript(TEXTURES);
    resetmap(10);
    selection s = newselection();
    const int origin[3] = {128, 128, 512}, size[3] = {2, 2, 1};
    for(int k = 0; k < 3; k++)
    {
        s.origin[k] = origin[k];
        s.size[k] = size[k];
    }
    s.grid = 32;
    s.orient = 5;
    doeditface(-1, 1, s, false);
    ASSERT_TRUE(savemapfile("coopstart", false));
    homedirectory[0] = '\0';
}

} // namespace

// The first editor brings the start map to the server, the second fetches
// it, and both edit on it.
void CoopEdit::sharestartmap()
{
    startclient(a, "alice");
    if(IsSkipped() || HasFatalFailure())
        return;
    writestartmap(a);
    // settings of the map for the second editor too, which only fetches the map file
    writesettings(b);

    // alone on the server, the first editor's vote changes the map
    ASSERT_FALSE(a.step(connect()).empty());
    ASSERT_TRUE(a.joined()) << a.run.logsofar();
    a.step("map coopstart");
    ASSERT_TRUE(a.stepuntil("echo MAP (mapname)", "MAP coopstart")) << a.run.logsofar();
    ASSERT_NE(a.step("sendmap").find("sending map..."), std::string::npos);

    startclient(b, "bob");
    if(IsSkipped() || HasFatalFailure())
        return;
    ASSERT_FALSE(b.step(connect()).empty());
    ASSERT_TRUE(b.joined()) << b.run.logsofar();
    ASSERT_TRUE(b.stepuntil("echo MAP (mapname)", "coopstart")) << b.run.logsofar();
    const size_t fetch = b.run.logsofar().size();
    b.step("getmap");
    ASSERT_TRUE(b.waitfornew("received map", fetch)) << b.run.logsofar();
    bothediting();
}

TEST_F(CoopEdit, TwoEditorsKeepTheSameMapThroughEveryRelayedEdit)
{
    sharestartmap();
    if(IsSkipped() || HasFatalFailure())
        return;

    turn(a, "gridpower 5; editface -1 1");
    turn(b, "gridpower 4; editface 1 2");
    turn(b, "delcube");

    // the recent-texture list is each user's own and stored in the map: one
    // user's texture steps leave that section the only difference
    ASSERT_FALSE(a.step("edittex 1; edittex 1; edittex 1").empty());
    std::string verdict;
    for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        verdict.compare(0, 11, "recent only") != 0 && std::chrono::steady_clock::now() < until;)
    {
        if(a.step("savemap coopcheck").empty() || b.step("savemap coopcheck").empty())
            break;
        verdict = comparerecent();
    }
    EXPECT_EQ(verdict, "recent only: 4 and 0 entries\n");
    // the same steps by the other user bring the lists together
    turn(b, "edittex 1; edittex 1; edittex 1");
    EXPECT_EQ(comparerecent(), "same\n");

    turn(a, "replace");
    turn(b, "editmat water");
    turn(a, "gridpower 3; editface 1 2; flip");
    turn(b, "gridpower 3; editface -1 2; rotate 1");
    turn(a, "newent light 64 255 255 255; entattr 0 128; entcancel");
    // dropped onto the floor below, at no whole sixteenth of a unit: the
    // message carries sixteenths, and the placer keeps what it sent
    turn(b, "entdrop 1; newent sound 0 30; entdrop 0");
    // it stands in the first editor's line of sight, just under her eye:
    // whether her cursor picks it would hang on how high the second stood
    // when he placed it, so he deletes it again (still selected)
    turn(b, "delent");
    // a box pushed down past the world's floor has no cells: the receivers
    // drop it, and the editor who sent it edits nothing either
    turn(a, "pushsel 80; editmat water", KEEPS);
    turn(b, "remip");
    turn(a, "gridpower 5; copy", EITHER);

    // the second editor leaves after the copy and comes back for the map as
    // it is now; the paste then needs the copy sent along first
    ASSERT_FALSE(b.step("disconnect").empty());
    ASSERT_NE(a.step("sendmap").find("sending map..."), std::string::npos);
    ASSERT_FALSE(b.step(connect()).empty());
    ASSERT_TRUE(b.joined()) << b.run.logsofar();
    const size_t refetch = b.run.logsofar().size();
    b.step("getmap");
    ASSERT_TRUE(b.waitfornew("received map", refetch)) << b.run.logsofar();
    bothediting();
    if(HasFatalFailure())
        return;
    turn(a, "delcube");
    turn(a, "paste");

    // what only a single player may do is refused, and changes nothing
    const struct
    {
        editor *who;
        const char *script;
    } refusals[] = {
        {&a, "undo"},
        {&b, "redo"},
        {&a, "hmapedit 1; editface 1 0; hmapedit 0"},
        {&b, "vrotate 1"},
        {&a, "vdelta [vscale 2]"},
        {&b, "blendpaintmode 1; paintblendmap 1; paintblendmap 0; blendpaintmode 0"},
    };
    for(const auto &r : refusals)
    {
        const std::string out = r.who->step(r.script);
        EXPECT_NE(out.find(REFUSED), std::string::npos) << r.who->name << ": " << r.script << "\n" << out;
        turn(*r.who, "", KEEPS);
    }
    // a held paint button is refused once per press, not on every repeat
    ASSERT_FALSE(b.step("blendpaintmode 1").empty());
    const size_t press = b.run.logsofar().size();
    b.xdotool("mousedown 1");
    // held, on the client's clock, well past the repeat's start (500 ms)
    // and many of its steps (30 ms)
    const int pressed = b.millis();
    ASSERT_GE(pressed, 0) << b.run.logsofar();
    for(int now = pressed; now >= 0 && now - pressed < 1500;)
        now = b.millis();
    b.xdotool("mouseup 1");
    const std::string held = b.step("blendpaintmode 0");
    EXPECT_EQ(countof(b.run.logsofar().substr(press), REFUSED), 1) << held;
    turn(b, "", KEEPS);

    // both files are whole and byte for byte the same
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(a.mapfile())));
    EXPECT_TRUE(runsilently("gzip -t " + shellquote(b.mapfile())));
    EXPECT_TRUE(runsilently("cmp -s " + shellquote(a.mapfile()) + " " + shellquote(b.mapfile())));
    EXPECT_TRUE(a.alive() && b.alive());
}

namespace
{

// Edit messages as a client sends them: the code, the selection in wire
// order (origin, size, grid, orient, cx, cxs, cy, cys, corner), the values.
// The selection's corner fields (cx, cxs, cy, cys, corner) follow the grid and
// orient 5.
void editmessage(dynarray<uint8_t> &d, int code, const int origin[3], const int size[3], int grid, const std::vector<int> &values,
                 const std::vector<int> &corners = {0, 0, 0, 0, 0})
{
    encint(d, code);
    for(int k = 0; k < 3; k++)
        encint(d, origin[k]);
    for(int k = 0; k < 3; k++)
        encint(d, size[k]);
    encint(d, grid);
    encint(d, 5);
    for(int v : corners)
        encint(d, v);
    for(int v : values)
        encint(d, v);
}

// A copy buffer whose packed block is the header and then the given bytes.
void copybuffer(dynarray<uint8_t> &d, const std::vector<uint8_t> &cells, int declared, int keep)
{
    std::vector<uint8_t> block(32, 0);
    const int32_t header[8] = {0, 0, 0, 1, 1, 1, 32, 5};
    for(int i = 0; i < 8; i++)
        for(int k = 0; k < 4; k++)
            block[size_t(i * 4 + k)] = uint8_t(uint32_t(header[i]) >> (8 * k));
    block.insert(block.end(), cells.begin(), cells.end());
    uLongf packedlength = compressBound(uLong(block.size()));
    std::vector<uint8_t> packed(packedlength);
    compress2(packed.data(), &packedlength, block.data(), uLong(block.size()), 9);
    packed.resize(keep >= 0 && keep < int(packedlength) ? size_t(keep) : size_t(packedlength));
    encint(d, msg_copybuffer);
    encint(d, declared > 0 ? declared : int(block.size()));
    encint(d, int(packed.size()));
    for(uint8_t c : packed)
        dynarrayadd(d, c);
}

// Services the peer on a thread of its own while the test waits on the
// editors, whose steps take seconds each on a busy machine: a peer that
// acknowledges nothing for that long is timed out by the server. The test
// leaves the peer alone meanwhile.
class servicedpeer
{
public:
    explicit servicedpeer(rawpeer &peer)
        : thread([this, &peer] {
              while(!stop)
              {
                  peer.service();
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~servicedpeer()
    {
        stop = true;
        thread.join();
    }
    servicedpeer(const servicedpeer &) = delete;
    servicedpeer &operator=(const servicedpeer &) = delete;

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

} // namespace

TEST_F(CoopEdit, AThirdPeersMalformedEditsLeaveBothEditorsUpAndAgreeing)
{
    startclient(a, "alice");
    if(IsSkipped() || HasFatalFailure())
        return;
    startclient(b, "bob");
    if(IsSkipped() || HasFatalFailure())
        return;
    for(editor *e : {&a, &b})
    {
        ASSERT_FALSE(e->step(connect()).empty());
        ASSERT_TRUE(e->joined()) << e->run.logsofar();
    }
    bothediting();
    if(HasFatalFailure())
        return;
    turn(a, "gridpower 5; copy", EITHER);

    rawpeer hostile;
    ASSERT_TRUE(hostile.start(port));
    // the deadlines only end runs that went wrong
    const auto connectby = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while(hostile.peer->state != ENET_PEER_STATE_CONNECTED && std::chrono::steady_clock::now() < connectby)
    {
        hostile.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(hostile.peer->state, ENET_PEER_STATE_CONNECTED);
    hostile.join("mallory");
    const size_t seen = a.run.logsofar().size();
    bool arrived = false;
    for(const auto joinby = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        !(arrived = a.waitfornew("join: mallory", seen, 0)) && std::chrono::steady_clock::now() < joinby;)
    {
        hostile.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(arrived) << a.run.logsofar().substr(seen);
    // until the server has taken (acknowledged) all that was sent
    auto delivered = [&hostile] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for(;;)
        {
            hostile.service();
            if(hostile.dropped || (enet_list_empty(&hostile.peer->sentReliableCommands) && enet_list_empty(&hostile.peer->outgoingCommands)))
                return true;
            if(std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };

    const int world = 1024, huge = 0x7FFFFFFF;
    const int here[3] = {512, 512, 480}, below[3] = {-huge, -huge, -huge}, far[3] = {huge, huge, huge};
    const int one[3] = {1, 1, 1}, many[3] = {huge, huge, huge}, none[3] = {0, 0, 0}, negative[3] = {-5, 1, 1};
    dynarray<uint8_t> d;
    for(int code : {int(msg_editface), int(msg_edittex), int(msg_editmat), int(msg_editflip), int(msg_editcopy),
                    int(msg_editrotate), int(msg_editreplace), int(msg_editdelcube)})
    {
        const std::vector<int> values = {huge, -huge, huge};
        const int count = code == msg_editface || code == msg_edittex || code == msg_editmat ? 2
                          : code == msg_editrotate                                            ? 1
                          : code == msg_editreplace                                           ? 3
                                                                                              : 0;
        const std::vector<int> args(values.begin(), values.begin() + count);
        for(int grid : {0, -32, 3, world, huge})
            editmessage(d, code, here, one, grid, args);
        editmessage(d, code, here, many, 32, args);
        editmessage(d, code, below, many, 32, args);
        editmessage(d, code, far, one, 32, args);
        editmessage(d, code, here, none, 32, args);
        editmessage(d, code, here, negative, 32, args);
    }
    // face pushes at a corner that is none of the four, and with corner
    // selection counts at the ends of the int range
    editmessage(d, msg_editface, here, one, 32, {1, 2}, {0, 0, 0, 0, -123});
    editmessage(d, msg_editface, here, one, 32, {1, 2}, {0, 0, 0, 0, huge});
    editmessage(d, msg_editface, here, one, 32, {1, 0}, {huge, 1, huge, 1, 0});
    hostile.send(1, d);
    dynarrayshrink(d, 0);
    // entities far outside the list and the world
    const int entity[] = {huge, -huge, huge, huge, 3, huge, -huge, huge, 0, 0};
    encint(d, msg_editent);
    for(int v : entity)
        encint(d, v);
    hostile.send(1, d);
    dynarrayshrink(d, 0);

    // copy buffers nested past any world depth, cut short, claiming more
    // than they hold, then pasted at a valid place
    const int grid32[3] = {512, 512, 480};
    const struct
    {
        std::vector<uint8_t> cells;
        int declared, keep;
    } copies[] = {
        {std::vector<uint8_t>(4000, 0xFF), 0, -1},
        {std::vector<uint8_t>(26 * 8 + 1, 0xFF), 0, 10},
        {std::vector<uint8_t>(26, 0x10), 0x7FFFFFF, -1},
        {std::vector<uint8_t>(3, 0xFF), 0, -1},
    };
    for(const auto &c : copies)
    {
        copybuffer(d, c.cells, c.declared, c.keep);
        editmessage(d, msg_editpaste, grid32, one, 32, {});
        hostile.send(1, d);
        dynarrayshrink(d, 0);
        if(!delivered())
        {
            dynarrayfree(d);
            FAIL() << "the server never took the copy buffers";
        }
    }

    if(!a.alive() || !b.alive())
        dynarrayfree(d);
    ASSERT_TRUE(a.alive()) << a.run.logsofar();
    ASSERT_TRUE(b.alive()) << b.run.logsofar();
    EXPECT_FALSE(hostile.dropped);
    std::string why;
    {
        servicedpeer served(hostile);
        EXPECT_TRUE(mapsagree(why)) << why;
    }
    // the same peer's sound edit still reaches both
    const std::string before = agreed;
    editmessage(d, msg_editdelcube, grid32, one, 32, {});
    hostile.send(1, d);
    dynarrayfree(d);
    // both may still agree on the map before the edit: until it arrived
    bool editarrived = false;
    {
        servicedpeer served(hostile);
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
            !editarrived && a.alive() && b.alive() && std::chrono::steady_clock::now() < until;)
            editarrived = mapsagree(why) && agreed != before;
    }
    EXPECT_TRUE(editarrived) << (why.empty() ? "the peer's edits never arrived" : why);
    // it came after the malformed ones on the same channel: the editors have
    // had those too
    ASSERT_TRUE(a.alive()) << a.run.logsofar();
    ASSERT_TRUE(b.alive()) << b.run.logsofar();
    // and they still edit together
    turn(b, "gridpower 4; delcube");
    EXPECT_TRUE(runsilently("cmp -s " + shellquote(a.mapfile()) + " " + shellquote(b.mapfile())));
}

TEST_F(CoopEdit, EntityGroupEditsAndAWholeMapReplaceKeepBothMapsTheSame)
{
    sharestartmap();
    if(IsSkipped() || HasFatalFailure())
        return;
    // the new entity stays selected for the group edits
    turn(a, "newent light 64 255 255 255");
    turn(a, "entflip", EITHER);
    turn(a, "entrotate 1", EITHER);
    turn(a, "entcopy; entpaste", EITHER);
    turn(b, "delent; entcancel", EITHER);

    // a single-face texture edit remembers the floor's texture; the second
    // editor's same step brings the recent-texture lists together
    ASSERT_FALSE(a.step("gridpower 5; edittex 1").empty());
    turn(b, "gridpower 5; edittex 1");
    // the whole map's replace from a box pushed below the world: receivers
    // drop an edit whose box has no cells, so the sender changes nothing
    // either
    turn(a, "pushsel 80; replace", KEEPS);
    // the box back from the cursor, the same replace goes to both
    turn(a, "gridpower 5; replace");
    turn(b, "mapenlarge");
}

TEST_F(CoopEdit, ACopyMadeBeforeItsCopierCameBackReachesTheOtherEditorsPaste)
{
    sharestartmap();
    if(IsSkipped() || HasFatalFailure())
        return;
    turn(a, "gridpower 5; copy", EITHER);
    // the other editor held her copy under the number she left with; once
    // sent on, it is the server's no longer when she has left again
    for(const char *round : {"back once", "back again"})
    {
        SCOPED_TRACE(round);
        comeback(a, b);
        if(HasFatalFailure())
            return;
        turn(a, "delcube");
        turn(a, "paste");
    }
}

// A player who joins after the others edited loads the map as it loaded,
// not as they have it: the server tells the joiner and the others so at
// once, with the command that brings the current map, and following it
// brings both editors to the same map.
TEST_F(CoopEdit, APlayerWhoJoinsAnEditedMapIsToldHowToGetTheCurrentOne)
{
    startclient(a, "alice");
    if(IsSkipped() || HasFatalFailure())
        return;
    ASSERT_FALSE(a.step(connect()).empty());
    ASSERT_TRUE(a.joined()) << a.run.logsofar();
    ASSERT_TRUE(a.lookdown()) << a.run.logsofar();
    ASSERT_FALSE(a.step("gridpower 5; editface -1 1").empty());
    // the edit is on its way before the second player exists: a whole
    // client start lies between

    startclient(b, "bob");
    if(IsSkipped() || HasFatalFailure())
        return;
    const size_t seen = a.run.logsofar().size();
    ASSERT_FALSE(b.step(connect()).empty());
    ASSERT_TRUE(b.joined()) << b.run.logsofar();
    const std::string asktext = "this map was edited since it loaded: ask the others to \"/sendmap\", then \"/getmap\"";
    EXPECT_TRUE(b.waitfornew(asktext, 0)) << b.run.logsofar();
    EXPECT_TRUE(a.waitfornew("bob has the map as it loaded, not as edited: \"/sendmap\" sends them the current one", seen))
        << a.run.logsofar().substr(seen);

    // as the two were told: she sends, he fetches
    ASSERT_NE(a.step("sendmap").find("sending map..."), std::string::npos);
    ASSERT_TRUE(b.waitfornew("[alice sent a map to server, \"/getmap\" to receive it]", 0)) << b.run.logsofar();
    const size_t fetch = b.run.logsofar().size();
    b.step("getmap");
    ASSERT_TRUE(b.waitfornew("received map", fetch)) << b.run.logsofar();
    bothediting();
    if(HasFatalFailure())
        return;

    // with the map sent still the current one, a player who comes back is
    // told to fetch it
    ASSERT_FALSE(b.step("disconnect").empty());
    const size_t back = b.run.logsofar().size(), stayed = a.run.logsofar().size();
    ASSERT_FALSE(b.step(connect()).empty());
    ASSERT_TRUE(b.joined()) << b.run.logsofar();
    EXPECT_TRUE(b.waitfornew("this map was edited since it loaded: \"/getmap\"", back)) << b.run.logsofar().substr(back);
    EXPECT_TRUE(a.waitfornew("bob has the map as it loaded, not as edited: \"/getmap\" brings them the one sent", stayed))
        << a.run.logsofar().substr(stayed);
    EXPECT_EQ(countof(b.run.logsofar().substr(back), "ask the others"), 0);
    const size_t refetch = b.run.logsofar().size();
    b.step("getmap");
    ASSERT_TRUE(b.waitfornew("received map", refetch)) << b.run.logsofar();
    bothediting();
}
