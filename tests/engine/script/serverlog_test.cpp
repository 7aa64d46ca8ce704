// The log: UTF-8 pieces of a line, and a log file that cannot be opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "engine/script/console.h"
#include "engine/script/serverlog.h"
#include "tests/support/consolecapture.h"
#include "tests/support/templog.h"

namespace
{

} // namespace

TEST(serverlogfile, piecesareutf8andemptylineswritenothing)
{
    templog log;
    serverlog("%s", "");
    EXPECT_EQ(log.text(), "");
    // 0x8B is the internal byte of U+00E9, two bytes in UTF-8
    std::string wide(400, '\x8B');
    serverlog("%s", wide.c_str());
    std::string expected;
    for(int i = 0; i < 400; i++)
        expected += "\xC3\xA9";
    EXPECT_EQ(log.text(), expected + "\n");
    // at most 511 characters of a line
    std::string longline(700, 'z');
    serverlog("%s", longline.c_str());
    EXPECT_EQ(log.text(), expected + "\n" + std::string(511, 'z') + "\n");
}

TEST(serverlogfile, alogthatcannotbeopenedwarnsandgoestostandardoutput)
{
    clearconsole();
    startlogfile("/nonexistent-dir/server.log");
    EXPECT_EQ(logstream(), stdout);
    EXPECT_NE(lastconsoleline().find("/nonexistent-dir/server.log"), std::string::npos);
    startlogfile(nullptr);
    EXPECT_EQ(logstream(), stdout);
    stoplogfile();
    EXPECT_EQ(logstream(), stdout);
}
