// The fixture of the tests that draw the loading screens in the window start-up opens (startupwindow.h), run in the repository's data on the program's one display.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/gldriver.h"
#include "tests/support/outsidetool.h"
#include "tests/support/startupwindow.h"
#include "tests/support/virtualdisplay.h"

class startupwindowtest : public testing::Test
{
protected:
    void SetUp() override
    {
        enterdata();
        if(!IsSkipped() && !HasFatalFailure())
            openwindow();
    }

    // The screenshots are ImageMagick's; the display is the program's one,
    // so the window stays on it from test to test, and one that does not
    // start is a failure. The rest of the test runs in the repository.
    void enterdata()
    {
        REQUIRE_TOOL("import");
        REQUIRE_TOOL("convert");
        keepgldriverloaded();
        virtualdisplay &display = shareddisplay("1024x768x24");
        if(!display.running())
            FAIL() << "no virtual display: " << display.failure;
        place = std::make_unique<workingdirectory>(PROJECT_SOURCE_DIR);
    }

    // The 800 x 600 window, set up as start-up does.
    void openwindow()
    {
        const std::string failure = openstartupwindow(800, 600);
        ASSERT_EQ(failure, "");
    }

    // A screenshot of the screen (the window of the program stays open);
    // its file.
    std::string shotfile(const char *name)
    {
        const std::string path = shots.file(name);
        EXPECT_TRUE(runsilently("import -window root " + shellquote(path)));
        return path;
    }

    std::unique_ptr<workingdirectory> place;
    scratchdir shots;
};
