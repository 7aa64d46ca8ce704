// The dedicated server's start-up and loop in a child process: its options, "server-init.cfg", the log and a real client joining.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/wirecode.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/assign.h"
#include "engine/script/serverlog.h"
#include "game/rules/protocol.h"
#include "tests/support/childlife.h"
#include "tests/support/freeports.h"
#include "tests/support/serverprogram.h"

namespace
{

std::string readfile(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A game port of 127.0.0.1 whose next port is free too.
std::vector<uint8_t> connectmessage()
{
    dynarray<uint8_t> d;
    encint(d, msg_connect);
    encstring("tester", d);
    encint(d, 1);
    encstring("", d);
    encstring("", d);
    encstring("", d);
    std::vector<uint8_t> bytes(d.begin(), d.end());
    dynarrayfree(d);
    return bytes;
}

} // namespace

TEST(dedicatedserver, startsfromitsoptionsandconfigurationandletsaclientjoin)
{
    char dir[] = "/tmp/dedicatedXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string cfg = std::string(dir) + "/server-init.cfg";
    const std::string log = std::string(dir) + "/server.log";
    {
        std::ofstream f(cfg);
        f << "serverdesc \"from the configuration\"\nmaxclients 4\n";
    }
    ASSERT_EQ(enet_initialize(), 0);
    const int port = freeportpair();
    ASSERT_GT(port, 0);

    const pid_t parent = getpid();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if(child == 0)
    {
        diewithparent(parent);
        if(chdir(dir) != 0)
            _exit(2);
        startlogfile("server.log");
        const std::string portoption = "-j" + std::to_string(port);
        if(!hostoption("-i127.0.0.1") || !hostoption(portoption.c_str()) || !hostoption("-m"))
            _exit(3);
        const char *rest[] = {"-nfrom the command line"};
        gameoptions(rest, 1);
        // the configuration runs after the options and wins where both set a value
        startserver(true, true);
        _exit(4);
    }

    // the client asks once the server says it listens, however long a busy
    // machine takes to start it; the deadlines only end a run that went wrong
    int status = 0;
    bool ended = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while(readfile(log).find("dedicated server started") == std::string::npos && std::chrono::steady_clock::now() < until)
    {
        if(waitpid(child, &status, WNOHANG) == child)
        {
            ended = true;
            break;
        }
        usleep(20000);
    }
    ENetHost *client = enet_host_create(nullptr, 1, 3, 0, 0);
    ASSERT_NE(client, nullptr);
    ENetAddress to = {};
    enet_address_set_host(&to, "127.0.0.1");
    to.port = enet_uint16(port);
    ENetPeer *peer = nullptr;
    std::vector<uint8_t> info;
    bool joined = false;
    for(until = std::chrono::steady_clock::now() + std::chrono::seconds(300); !ended && !joined && std::chrono::steady_clock::now() < until;)
    {
        if(!peer)
            peer = enet_host_connect(client, &to, 3, 0);
        ENetEvent event;
        if(enet_host_service(client, &event, 25) <= 0)
            continue;
        if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            peer = nullptr; // the server was not up yet: try again
        else if(event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            std::vector<uint8_t> bytes(event.packet->data, event.packet->data + event.packet->dataLength);
            enet_packet_destroy(event.packet);
            if(!bytes.empty() && bytes[0] == msg_serverinfo)
            {
                info = bytes;
                std::vector<uint8_t> c = connectmessage();
                enet_peer_send(peer, 1, enet_packet_create(c.data(), c.size(), ENET_PACKET_FLAG_RELIABLE));
            }
            else if(!bytes.empty() && bytes[0] == msg_joined)
                joined = true;
        }
    }
    enet_host_destroy(client);
    if(!ended)
    {
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
    }
    EXPECT_FALSE(ended) << "the server ended by itself: " << status;
    enet_deinitialize();

    EXPECT_TRUE(joined);
    const std::string infotext(info.begin(), info.end());
    EXPECT_NE(infotext.find("from the configuration"), std::string::npos);
    const std::string text = readfile(log);
    EXPECT_NE(text.find("dedicated server started, waiting for clients...\n"), std::string::npos) << text;
    EXPECT_NE(text.find("client connected (127.0.0.1)\n"), std::string::npos) << text;
    unlink(cfg.c_str());
    unlink(log.c_str());
    rmdir(dir);
}
