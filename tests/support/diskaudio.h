// A client whose sound goes to a file through SDL's disk driver, for tests that listen to what it mixes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "tests/support/clientrun.h"
#include "tests/support/outsidetool.h"

// Sends a client's sound to device.raw in its home (22050 Hz, stereo,
// 16-bit), on the test clock so the audio thread mixes as much as the
// frames' time asks for. The client's script ends in `waitforstep`, which
// runs each step the test hands over: a step comes once the device has
// written what the test needs, however slowly the audio thread runs beside
// the frames.
struct diskaudioclient
{
    static constexpr int rate = 22050, framebytes = 4;

    explicit diskaudioclient(clientrun &c) : client(c), device(c.homefile("device.raw"))
    {
        client.frameclock = 20;
        client.environment = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device, "SDL_DISKAUDIODELAY=20"};
        client.home.write("step.cfg", "");
    }
    // The script's loop that runs the steps: step.cfg, read again and again,
    // runs its step once.
    static constexpr const char *waitforstep = "stepsrun = 0; waitforstep = [sleep 100 [exec step.cfg; waitforstep]]; waitforstep";
    // Hands the script its next step (the file is replaced whole, so it is
    // never read half written).
    void step(const std::string &commands)
    {
        steps++;
        const std::string next = client.homefile("step.next"), n = std::to_string(steps);
        writefilebytes(next, "if (< $stepsrun " + n + ") [stepsrun = " + n + "; " + commands + "]\n");
        std::filesystem::rename(next, client.homefile("step.cfg"));
    }
    uintmax_t written() const
    {
        std::error_code e;
        const uintmax_t n = std::filesystem::file_size(device, e);
        return e ? 0 : n;
    }
    // Waits until the device has written `seconds` and a mixer buffer more
    // than it had at `from` (the one buffer may have been mixed before the
    // change the test waits after); the deadline only ends a run that went
    // wrong.
    bool writtenafter(uintmax_t from, double seconds) const
    {
        const uintmax_t enough = from + uintmax_t(seconds * rate) * framebytes + 1024 * framebytes;
        for(const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
            written() < enough && client.running() && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return written() >= enough;
    }
    clientrun &client;
    const std::string device;
    int steps = 0;
};
