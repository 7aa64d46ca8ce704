// The configuration file names and the key file run at start.
#include <gtest/gtest.h>

#include "base/paths.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

// The tests pin the fixed names of the configuration files, then run the key file from a scratch
// home directory, first missing and then present.
TEST(gameconfig, FileNames)
{
    EXPECT_STREQ(configfilename(), "config.cfg");
    EXPECT_STREQ(restorefilename(), "restore.cfg");
    EXPECT_STREQ(defaultsfilename(), "data/defaults.cfg");
    EXPECT_STREQ(autoexecfilename(), "autoexec.cfg");
    EXPECT_STREQ(serversfilename(), "servers.cfg");
}

TEST(gameconfig, AuthFileRunsSilentlyAndMayBeMissing)
{
    scratchdir home;
    ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
    workingdirectory here(home.path.string());
    clearconsole();
    execauthfile();
    EXPECT_EQ(consolelines.count, 0) << lastconsoleline();
    // The same call now finds a file. The value holds a word that occurs nowhere else, so the loop
    // below can tell if any console line repeats it.
    home.write("auth.cfg", "authprobe = \"a1b2c3 secret\"\n");
    execauthfile();
    EXPECT_EQ(runscripttext("result $authprobe").text, "a1b2c3 secret");
    for(int i = 0; i < consolelines.count; i++)
        EXPECT_EQ(std::string(consolelines[i].text).find("secret"), std::string::npos) << consolelines[i].text;
}
