// Tests of the event pump and key polling on SDL's dummy video driver: bursts of motion, repeated buttons and typed keys kept while Escape is polled.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>

#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/core/screen.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/shell/events.h"
#include "engine/shell/shell.h"
#include "engine/shell/video.h"
#include "tests/support/outsidetool.h"
#include <filesystem>

namespace
{

class EventPump : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ready = SDL_Init(SDL_INIT_VIDEO) == 0;
    }
    void SetUp() override
    {
        if(!ready)
            FAIL() << "SDL's dummy video driver did not start: " << SDL_GetError();
        SDL_Event e;
        while(SDL_PollEvent(&e))
            ;
        dynarrayfree(eventqueue);
        runscript("keymap 97 A; keymap 98 B; keymap 99 C; keymap 27 ESCAPE; keymap -1 MOUSE1");
        runscript("typed = \"\"; bind A [typed = (concatword $typed a)]; bind B [typed = (concatword $typed b)]; "
                  "bind C [typed = (concatword $typed c)]; presses = 0; releases = 0; "
                  "bind MOUSE1 [presses = (+ $presses 1); onrelease [releases = (+ $releases 1)]]");
        savedcamera = camerabody;
        camerabody = &body;
        mousegrabbed = true;
    }
    void TearDown() override
    {
        camerabody = savedcamera;
        mousegrabbed = false;
    }

    static void pushkey(SDLKey key, bool down)
    {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.unicode = uint16_t(key < 128 ? key : 0);
        SDL_PushEvent(&e);
    }
    static void pushbutton(int button, bool down)
    {
        SDL_Event e = {};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.button = uint8_t(button);
        SDL_PushEvent(&e);
    }
    static void pushmotion(int dx, int dy)
    {
        SDL_Event e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = int16_t(dx);
        e.motion.yrel = int16_t(dy);
        e.motion.x = 5;
        e.motion.y = 5;
        SDL_PushEvent(&e);
    }

    static bool ready;
    dynent body;
    dynent *savedcamera = nullptr;
};

bool EventPump::ready = false;

TEST_F(EventPump, MotionBurstTurnsTheCameraOnceByItsSum)
{
    // with acceleration a turn depends on the motion's size, so one turn by
    // the sum differs from four turns by its parts
    runscript("mouseaccel 10; sensitivity 3");
    framemillis = 10;
    for(int i = 0; i < 4; i++)
        pushmotion(10, 0);
    pushkey(SDLK_a, true);
    pumpevents();
    dynent once;
    dynent *camera = camerabody;
    camerabody = &once;
    applymousemove(40, 0);
    camerabody = camera;
    EXPECT_FLOAT_EQ(body.yaw, once.yaw);
    EXPECT_GT(body.yaw, 0);
    // the key after the burst is handled in the same pump
    EXPECT_STREQ(aliastext("typed"), "a");
    EXPECT_EQ(eventqueue.count, 0);
    pushkey(SDLK_a, false);
    pumpevents();
    runscript("mouseaccel 0");
}

TEST_F(EventPump, MotionIsIgnoredWithoutTheMouse)
{
    mousegrabbed = false;
    pushmotion(50, 50);
    pumpevents();
    EXPECT_EQ(body.yaw, 0);
    EXPECT_EQ(body.pitch, 0);
}

TEST_F(EventPump, RepeatedButtonEventsMerge)
{
    pushbutton(1, true);
    pushbutton(1, true);
    pumpevents();
    EXPECT_STREQ(aliastext("presses"), "1");
    pushbutton(1, false);
    pumpevents();
    EXPECT_STREQ(aliastext("releases"), "1");

    // a press and its release in one pump are two events
    pushbutton(1, true);
    pushbutton(1, false);
    pumpevents();
    EXPECT_STREQ(aliastext("presses"), "2");
    EXPECT_STREQ(aliastext("releases"), "2");
}

// A click after a turn of the view waits for the frame that draws the turn
// (what the pointer is on is found then); the pump after takes everything
// left, turns and clicks alike, so no click waits more than one frame.
TEST_F(EventPump, AClickAfterATurnWaitsOneFrameAndNoMore)
{
    pushmotion(10, 0);
    pushbutton(1, true);
    pushbutton(1, false);
    pumpevents();
    EXPECT_GT(body.yaw, 0);
    EXPECT_STREQ(aliastext("presses"), "0");
    const float turned = body.yaw;

    pushmotion(10, 0);
    pushbutton(1, true);
    pushbutton(1, false);
    pumpevents();
    EXPECT_STREQ(aliastext("presses"), "2");
    EXPECT_STREQ(aliastext("releases"), "2");
    EXPECT_GT(body.yaw, turned);
    EXPECT_EQ(eventqueue.count, 0);
}

TEST_F(EventPump, PollingEscapeKeepsTypedKeysInOrder)
{
    pushkey(SDLK_a, true);
    pushkey(SDLK_b, true);
    pushmotion(3, 3);
    pushkey(SDLK_ESCAPE, true);
    pushkey(SDLK_c, true);
    EXPECT_TRUE(pollkeydown(SDLK_ESCAPE));
    EXPECT_EQ(eventqueue.count, 3); // a, b, c; the motion is dropped
    EXPECT_FALSE(pollkeydown(SDLK_ESCAPE));
    pumpevents();
    EXPECT_STREQ(aliastext("typed"), "abc");
    EXPECT_EQ(body.yaw, 0);

    // key 0 only gathers
    pushkey(SDLK_a, false);
    EXPECT_FALSE(pollkeydown(0));
    EXPECT_EQ(eventqueue.count, 1);
    pumpevents();
    EXPECT_EQ(eventqueue.count, 0);
}

TEST_F(EventPump, LaterPollsOfTheSameKeyLookOnlyAtNewEvents)
{
    pushkey(SDLK_ESCAPE, true);
    EXPECT_TRUE(pollkeydown(SDLK_ESCAPE));
    pushkey(SDLK_a, true);
    EXPECT_FALSE(pollkeydown(SDLK_ESCAPE));
    // an Escape already examined by a poll for another key is found again
    pushkey(SDLK_ESCAPE, true);
    EXPECT_FALSE(pollkeydown(SDLK_b));
    EXPECT_TRUE(pollkeydown(SDLK_ESCAPE));
    pumpevents();
    EXPECT_STREQ(aliastext("typed"), "a");
}

TEST_F(EventPump, FocusTakesTheMouseAndIconifyingStopsDrawing)
{
    SDL_Event e = {};
    e.type = SDL_ACTIVEEVENT;
    e.active.state = SDL_APPINPUTFOCUS;
    e.active.gain = 0;
    SDL_PushEvent(&e);
    pushmotion(40, 0);
    pumpevents();
    EXPECT_FALSE(mousegrabbed);
    EXPECT_EQ(body.yaw, 0);

    // one event may carry both
    e.active.state = SDL_APPINPUTFOCUS | SDL_APPACTIVE;
    e.active.gain = 1;
    SDL_PushEvent(&e);
    pumpevents();
    EXPECT_TRUE(mousegrabbed);
    EXPECT_FALSE(appminimized);
    e.active.state = SDL_APPACTIVE;
    e.active.gain = 0;
    SDL_PushEvent(&e);
    pumpevents();
    EXPECT_TRUE(appminimized);
    EXPECT_TRUE(mousegrabbed);
    e.active.gain = 1;
    SDL_PushEvent(&e);
    pumpevents();
    EXPECT_FALSE(appminimized);
}

TEST_F(EventPump, ResizeBeforeTheWindowOnlyStoresTheClampedSize)
{
    const int savedphase = startupphase;
    startupphase = 2;
    SDL_Event e = {};
    e.type = SDL_VIDEORESIZE;
    e.resize.w = 100;
    e.resize.h = 20000;
    SDL_PushEvent(&e);
    pumpevents();
    EXPECT_EQ(scr_w, 320);
    EXPECT_EQ(scr_h, 10000);
    startupphase = savedphase;
}

TEST_F(EventPump, ClosingTheWindowQuits)
{
    // the death test's child runs this body again from the start: it keeps
    // the parent's home through the environment
    scratchdir home;
    setenv("QUITTEST_HOME", home.path.c_str(), 0);
    EXPECT_EXIT(
        {
            sethomedirectory(getenv("QUITTEST_HOME"));
            SDL_Event e = {};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
            pumpevents();
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(home.file("init.cfg")));
    EXPECT_TRUE(std::filesystem::exists(home.file("config.cfg")));
}

} // namespace
