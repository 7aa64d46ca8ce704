// The server build of shared code: console lines straight to the log, no gzip trailer check, no client registrations, streams only to remote slots.
#include <cstdarg>
#include <string>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/gzipstream.h"
#include "base/stream.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/mastersocket.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/serverlog.h"
#include "tests/support/outsidetool.h"
#include "tests/support/serverprogramparts.h"

namespace
{

// The log goes to a file of the scratch directory while a test runs.
struct serverlogfile : testing::Test
{
    scratchdir dir;
    std::string path;
    void SetUp() override
    {
        path = dir.file("log.txt");
        ASSERT_TRUE(setlogfile(path.c_str()));
    }
    // TearDown runs before the fixture's members are destroyed, so the log is closed ahead of the
    // destructor of dir.
    void TearDown() override { closelogfile(); }
    // The log stays open while a test runs, so buffered lines are flushed before the file is read.
    // The result is everything logged since SetUp, so later checks in a test repeat the earlier
    // lines.
    std::string log()
    {
        fflush(logstream());
        return readfilebytes(path);
    }
};

} // namespace

using serverbuild = serverlogfile;

TEST_F(serverbuild, consolelinesarecutto259thenlosetheircolourcodesandkeepnothing)
{
    // The input is 299 characters, two of them the colour code. Cutting to 259 first leaves the
    // code and 257 letters, and dropping the code then gives 257. The other order would leave 259
    // letters.
    const std::string coloured = "\f3" + std::string(297, 'a');
    consoleprint("%s", coloured.c_str());
    consoleprinttype(CON_ERROR, "two \f1words");
    // an empty line writes nothing, not even the newline
    consoleprint("%s", "");
    EXPECT_EQ(log(), std::string(257, 'a') + "\ntwo words\n");
}

TEST_F(serverbuild, clientonlyidentifiersareleftout)
{
    for(const char *name : {"dbggz", "dbgzip", "addzip", "removezip", "writecfg", "getmillis", "sleep", "clearsleep",
                            "maxcon", "bind", "onrelease", "history", "complete", "startlistenserver", "stoplistenserver"})
        EXPECT_EQ(findident(name), nullptr) << name;
    // These names must be found, which shows that the nulls above don't just come from an empty
    // table.
    for(const char *name : {"maxclients", "serverport", "serverip", "serveruprate", "mastername", "masterport",
                            "updatemaster", "loopfiles", "echo"})
        EXPECT_NE(findident(name), nullptr) << name;
}

TEST_F(serverbuild, adamagedgziptrailergoesunnoticed)
{
    const std::string gz = dir.file("damaged.gz");
    {
        gzipstream *w = opengzipfile(gz.c_str(), "wb", nullptr, 6);
        ASSERT_NE(w, nullptr);
        const std::string text(5000, 'x');
        w->writebytes(text.data(), int(text.size()));
        // The trailer depends on all the data, so the writer must be finished before the file is
        // read back and damaged.
        delete w;
    }
    std::string bytes = readfilebytes(gz);
    // Keeps the unsigned subtractions below from wrapping.
    ASSERT_GT(bytes.size(), 8u);
    bytes[bytes.size() - 8] ^= 0x55; // the CRC
    // The length is stored low byte first, so for 5000 (0x1388) this last byte goes from 0 to
    // 0x55.
    bytes[bytes.size() - 1] ^= 0x55; // the length
    writefilebytes(gz, bytes);
    REQUIRE_TOOL("gzip");
    // The gzip tool must reject the file, which proves the damage is real before the server's
    // reader gets it.
    EXPECT_FALSE(runsilently("gzip -t " + shellquote(gz) + " 2>/dev/null"));

    gzipstream *r = opengzipfile(gz.c_str(), "rb", nullptr, 0);
    ASSERT_NE(r, nullptr);
    char buf[8192];
    int total = 0, got = 0;
    // An error ends this loop just as the end of the file does, so the total is what shows that
    // all the data came through.
    while((got = r->readbytes(buf, sizeof(buf))) > 0)
        total += got;
    delete r;
    EXPECT_EQ(total, 5000);
    EXPECT_EQ(log(), "");
}

TEST_F(serverbuild, astreamtoanegativeclientnumbersendsnothing)
{
    const std::string path = dir.write("file.txt", "content");
    bytestream *f = openplainfile(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(sendstream(-1, 2, f, "ri", 1), nullptr);
    // The stream is still the caller's to delete after the call.
    delete f;
}

TEST_F(serverbuild, themasterconnectionlooksuponceandsaysso)
{
    ASSERT_EQ(enet_initialize(), 0);
    ENetSocket listener = enet_socket_create(ENET_SOCKET_TYPE_STREAM);
    ASSERT_NE(listener, ENET_SOCKET_NULL);
    ENetAddress at = {};
    enet_address_set_host(&at, "127.0.0.1");
    // The port in the address is still 0, so the system picks a free one, and the next call reads
    // it back for masterport.
    ASSERT_EQ(enet_socket_bind(listener, &at), 0);
    ASSERT_EQ(enet_socket_get_address(listener, &at), 0);
    ASSERT_EQ(enet_socket_listen(listener, 1), 0);

    setsvarbyname("mastername", "", true);
    EXPECT_EQ(openmastersocket(), -1);
    EXPECT_EQ(log(), "");

    setsvarbyname("mastername", "127.0.0.1", true);
    setivarbyname("masterport", at.port, true, true);
    const int first = openmastersocket();
    ASSERT_GE(first, 0);
    EXPECT_EQ(log(), "looking up 127.0.0.1...\n");
    const int second = openmastersocket();
    ASSERT_GE(second, 0);
    EXPECT_EQ(log(), "looking up 127.0.0.1...\n") << "the address is kept";
    enet_socket_destroy(ENetSocket(first));
    enet_socket_destroy(ENetSocket(second));
    // With the listener closed, the same address and port refuse the next connection.
    enet_socket_destroy(listener);

    // nobody listens there any more
    EXPECT_EQ(openmastersocket(), -1);
    // The lookup line still appears once: the failed attempt used the kept address too and added
    // only its own line.
    EXPECT_EQ(log(), "looking up 127.0.0.1...\ncould not connect\n");
    setsvarbyname("mastername", "", true);
    enet_deinitialize();
}
