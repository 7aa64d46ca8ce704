// The clock of frames preloaded into the client program a test runs: a thread that waits on its ticks, however slowly it runs between its waits, has had every wait the ticks reached before a frame moves them on.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/outsidetool.h"

namespace
{

// A python3 program with the clock preloaded and SDL's dummy video: a thread
// waits 46 ms of ticks again and again (as SDL's audio thread waits for the
// next buffer) and sleeps a tenth of a second of real time after each wait,
// while the main thread swaps 100 frames of 20 ms. The thread's wait of none
// first makes it one the frames wait for, at the ticks it notes. It prints
// those ticks, the ticks at the end and the waits the thread finished.
const char *slowwaiter = R"(
import ctypes, threading, time
sdl = ctypes.CDLL("libSDL-1.2.so.0", mode=ctypes.RTLD_GLOBAL)
clock = ctypes.CDLL(None)
clock.SDL_GetTicks.restype = ctypes.c_uint32
sdl.SDL_Init(0x20)
sdl.SDL_SetVideoMode(16, 16, 0, 0)
finished = 0
first = 0
started = threading.Event()
def waiter():
    global finished, first
    clock.SDL_Delay(0)
    first = clock.SDL_GetTicks()
    started.set()
    while True:
        clock.SDL_Delay(46)
        finished += 1
        time.sleep(0.1)
thread = threading.Thread(target=waiter, daemon=True)
thread.start()
started.wait()
for frame in range(100):
    clock.SDL_GL_SwapBuffers()
# a wait of none on the main thread: the thread has caught up with the ticks
clock.SDL_Delay(0)
print(first, clock.SDL_GetTicks(), finished, flush=True)
sdl.SDL_Quit()
)";

TEST(FrameClockPreload, AThreadSlowBetweenItsWaitsKeepsUpWithTheFrames)
{
    scratchdir dir;
    const std::string script = dir.write("slowwaiter.py", slowwaiter);
    std::string output;
    ASSERT_TRUE(runcommand("env SDL_VIDEODRIVER=dummy KELVORANDIX_FRAMECLOCK=20 LD_PRELOAD=" + shellquote(FRAMECLOCK_LIBRARY) +
                               " /usr/bin/python3 " + shellquote(script),
                           output))
        << output;
    unsigned first = 0, ticks = 0, finished = 0;
    ASSERT_EQ(sscanf(output.c_str(), "%u %u %u", &first, &ticks, &finished), 3) << output;
    EXPECT_EQ(ticks - first, 2000u) << output;
    // one wait for every 46 ms the ticks moved on, however few of them the
    // thread's real pace would have made in that time
    EXPECT_EQ(finished, (ticks - first) / 46) << output;
}

} // namespace
