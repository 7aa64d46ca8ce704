// The game client's settings: their ranges and which of them the saved configuration keeps.
#include <gtest/gtest.h>

#include <string>

#include "base/paths.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/script/writecfg.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

// Sets client variables through script text, then checks the globals behind them, the last console
// line and the config.cfg that gets written. Variables keep their values from one script to the
// next, so the save test can write them out, overwrite them and see the file restore them.
extern float minimapalpha;
extern int32_t deadpush;
extern int32_t testteam;

TEST(clientsettings, outofrangevaluesareclampedwiththerangemessage)
{
    runscripttext("minimapalpha 2");
    EXPECT_FLOAT_EQ(minimapalpha, 1.0f);
    // The bounds are left out of this match, unlike in the two integer checks below.
    EXPECT_NE(lastconsoleline().find("valid range for minimapalpha"), std::string::npos) << lastconsoleline();
    runscripttext("deadpush 0");
    EXPECT_EQ(deadpush, 1);
    EXPECT_NE(lastconsoleline().find("valid range for deadpush is 1..20"), std::string::npos) << lastconsoleline();
    runscripttext("testteam 4");
    EXPECT_EQ(testteam, 3);
    EXPECT_NE(lastconsoleline().find("valid range for testteam is 0..3"), std::string::npos) << lastconsoleline();
}

TEST(clientsettings, thesavedconfigurationkeepsthepersistentonesonly)
{
    scratchdir home;
    // Must come before writecfg, so that config.cfg lands in the scratch directory it is read
    // from.
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    runscripttext("hitcrosshair 300; minimapalpha 0.5; hudgunsdir mine; autoauth 0; deadpush 7; scoreboard 1; triggerstate 1; "
                  "testquad 1; testarmour 1; testteam 2; testhudgun 1; swaystep 50");
    ASSERT_TRUE(writecfg(""));
    const std::string text = readfilebytes(home.file("config.cfg"));
    // The newline added to each entry pins the whole value: "deadpush 7" would not match "deadpush
    // 70".
    for(const char *kept : {"hitcrosshair 300", "minimapalpha 0.5", "hudgunsdir \"mine\"", "autoauth 0", "deadpush 7"})
        EXPECT_NE(text.find(std::string(kept) + "\n"), std::string::npos) << kept;
    for(const char *dropped : {"scoreboard ", "triggerstate ", "testquad ", "testarmour ", "testteam ", "testhudgun ", "swaystep "})
        EXPECT_EQ(text.find(std::string("\n") + dropped), std::string::npos) << dropped;

    // the next start reads them back
    runscripttext("hitcrosshair 425; minimapalpha 1; deadpush 2");
    // Three values were just changed, so 300, 0.5 and 7 can't be leftovers from the first script.
    ASSERT_TRUE(runcfgfile("config.cfg", true));
    EXPECT_EQ(runscript("result $hitcrosshair"), 300);
    EXPECT_FLOAT_EQ(minimapalpha, 0.5f);
    EXPECT_EQ(deadpush, 7);
}
