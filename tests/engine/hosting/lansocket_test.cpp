// The server host's LAN discovery socket on its fixed port (run alone: the port is the same for every server).
#include <gtest/gtest.h>

#include <unistd.h>

#include <enet/enet.h>

#include "engine/hosting/serverhost.h"
#include "engine/script/assign.h"
#include "tests/support/freeports.h"

TEST(lansocket, boundonthefixedportbesidethegameandinfoports)
{
    ASSERT_EQ(enet_initialize(), 0);
    setsvarbyname("serverip", "127.0.0.1", true);
    // a free game port; the info port follows it
    const int port = freeportpair();
    ASSERT_GT(port, 0);
    setivarbyname("serverport", port, true, true);
    ASSERT_TRUE(createserverhost(false));
    ASSERT_GE(lansockethandle(), 0) << "the LAN port " << lanport() << " is taken by another program";
    ENetAddress a = {};
    ASSERT_EQ(enet_socket_get_address(ENetSocket(lansockethandle()), &a), 0);
    EXPECT_EQ(int(a.port), 28784);
    closeserverhost();
    EXPECT_EQ(lansockethandle(), -1);
    enet_deinitialize();
}
