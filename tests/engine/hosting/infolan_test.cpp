// LAN info requests: a request to the fixed LAN port is answered from the info port.
#include <vector>

#include <gtest/gtest.h>

#include "engine/hosting/infoprotocol.h"
#include "engine/hosting/serverhost.h"
#include "tests/support/hostedgame.h"
#include "tests/support/infoclient.h"

TEST_F(hostedgamefixture, lanrequestsareansweredfromtheinfoport)
{
    if(lansockethandle() < 0)
        FAIL() << "the LAN port " << lanport() << " is taken by a program outside the tests";
    setinforatelimit(0);
    std::vector<inforeply> replies;
    ASSERT_TRUE(askinfo(lanport(), {{1, 9}}, [this] { frame(); }, replies));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].port, infoport(serverport));
    ASSERT_GE(replies[0].bytes.size(), 3u);
    EXPECT_EQ(replies[0].bytes[0], 1);
    EXPECT_EQ(replies[0].bytes[1], 9);
}
