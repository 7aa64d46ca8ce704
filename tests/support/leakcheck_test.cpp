// The leak check of the test programs: the suppressions of the system's
// libraries (lsan.supp) leave a leak of ours reported, also one made in a
// callback that SDL calls on a thread of its own. Built with the sanitizer
// only (tests/CMakeLists.txt): without it no leak is checked.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include "tests/support/childoutput.h"

namespace
{

std::atomic<int> calls{0};

// Allocates and loses the block in SDL's own thread: the pointer never
// leaves this frame, which is gone once the thread ends.
void loseablock()
{
    if(calls.load() > 0)
        return;
    char *block = static_cast<char *>(malloc(4321));
    memset(block, 7, 4321);
    // the block must be allocated and then lost, not optimised away
    __asm__ volatile("" : : "r"(block) : "memory");
    block = nullptr;
    calls.store(1);
}

Uint32 leakingtimer(Uint32 interval, void *)
{
    loseablock();
    return interval;
}

void leakingaudio(void *, Uint8 *stream, int len)
{
    memset(stream, 0, size_t(len));
    loseablock();
}

// Waits for the callback's first call (a minute at most: a callback that
// never comes fails the test, not hangs it); SDL's thread ends with the
// part of SDL stopped after it, so no stale copy of the pointer stays on
// a stack.
bool waitforcall()
{
    const Uint32 start = SDL_GetTicks();
    while(calls.load() == 0 && SDL_GetTicks() - start < 60000)
        SDL_Delay(1);
    return calls.load() > 0;
}

// The children: each leaks in its callback, then ends.
TEST(LeakCheck, DISABLED_LeakInATimerCallback)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_TIMER), 0) << SDL_GetError();
    SDL_TimerID timer = SDL_AddTimer(10, leakingtimer, nullptr);
    ASSERT_NE(timer, nullptr) << SDL_GetError();
    EXPECT_TRUE(waitforcall());
    SDL_RemoveTimer(timer);
    SDL_Quit();
}

TEST(LeakCheck, DISABLED_LeakInAnAudioCallback)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    SDL_AudioSpec wanted = {};
    wanted.freq = 22050;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 512;
    wanted.callback = leakingaudio;
    ASSERT_EQ(SDL_OpenAudio(&wanted, nullptr), 0) << SDL_GetError();
    SDL_PauseAudio(0);
    EXPECT_TRUE(waitforcall());
    SDL_CloseAudio();
    SDL_Quit();
}

// Runs one of this program's disabled tests in a process of its own, its
// standard output and error collected.
childoutput runchild(const std::string &test)
{
    return runforoutput("/proc/self/exe", {"leakcheck", "--gtest_also_run_disabled_tests", "--gtest_filter=LeakCheck." + test});
}

// The leak is reported, with the callback in its stack, and fails the
// program, however many of SDL's frames lie under the callback.
TEST(LeakCheck, ALeakInAnSDLCallbackIsReported)
{
    for(const char *test : {"DISABLED_LeakInATimerCallback", "DISABLED_LeakInAnAudioCallback"})
    {
        const childoutput child = runchild(test);
        EXPECT_NE(child.output.find("[       OK ] LeakCheck." + std::string(test)), std::string::npos) << child.output;
        EXPECT_NE(child.status, 0) << test << "\n" << child.output;
        EXPECT_NE(child.output.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << test << "\n" << child.output;
        EXPECT_NE(child.output.find("Direct leak of 4321 byte(s) in 1 object(s)"), std::string::npos) << test << "\n" << child.output;
        EXPECT_NE(child.output.find("loseablock"), std::string::npos) << test << "\n" << child.output;
    }
}

} // namespace
