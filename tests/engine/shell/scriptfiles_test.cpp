// Script files run by the built client under its own Xvfb, as a person's exec or a map's configuration would run them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/clientrun.h"
#include "tests/support/outsidetool.h"
#include "tests/support/virtualdisplay.h"

// A million sleeps come due in one frame: they all run, in the order they
// were queued, and the frame ends in seconds rather than after minutes of
// moving the rest of the list for every sleep that ran.
TEST(ScriptFiles, SleepStormRunsInOneFrameInOrder)
{
    virtualdisplay display("640x480x24");
    if(!display.running())
        FAIL() << "no virtual display: " << display.failure;
    clientrun client;
    writefilebytes(client.homefile("storm.cfg"), "n = 0\n"
                                                 "loop i 1000000 [sleep 0 [n = (+ $n 1)]]\n"
                                                 "sleep 0 [echo (concat SLEPT $n); quit]\n");
    clientresult r = client.run({"-t0", "-w640", "-h480", "-xexec storm.cfg"});
    ASSERT_TRUE(r.exited) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.haslog("SLEPT 1000000")) << r.out;
}
