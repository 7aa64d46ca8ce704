// Tests of the message table, the message sizes and the codes clients may not send.
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "game/rules/protocol.h"

TEST(protocol, sizesofcodesandofvaluesoutsidethetable)
{
    // Each case pairs a code with the size expected for it. 0 and -1 are different answers: codes
    // 0, 110 and 111 have the size 0, while 28, 29 and 53 have none, just like values beyond
    // either end of the table.
    const struct
    {
        int code;
        int size;
    } cases[] = {{0, 0}, {17, 14}, {47, 17}, {2, 1}, {43, 14}, {111, 0}, {110, 0},
                 {28, -1}, {29, -1}, {53, -1}, {112, -1}, {-1, -1}, {INT_MIN, -1}, {INT_MAX, -1}, {1 << 20, -1}};
    for(const auto &c : cases)
        EXPECT_EQ(messagesizeof(c.code), c.size) << "code " << c.code;

    // A size of 0 counts here too, so giving a code a size or taking one away changes the total
    // even when that code is not among the cases above.
    int withsize = 0;
    for(int code = 0; code < NUMMESSAGES; code++)
        if(messagesizeof(code) >= 0)
            withsize++;
    EXPECT_EQ(withsize, 109);
}

TEST(protocol, refusedcodesintheirorder)
{
    // The order is part of the check: entries are compared by position, and the list is not sorted
    // (22 and 35 come before 12).
    const int expected[NUMREFUSEDMESSAGES] = {1, 3, 2, 22, 35, 12, 13, 14, 15, 11, 17, 19, 24, 27, 25, 33, 7, 58, 31, 37,
                                              64, 63, 66, 67, 69, 71, 72, 52, 81, 82, 77, 78, 79, 85, 88, 95, 106, 107, 109, 111};
    for(int i = 0; i < NUMREFUSEDMESSAGES; i++)
        EXPECT_EQ(refusedclientmessages[i], expected[i]) << "entry " << i;
    // The range runs past both ends of the table, so a negative or too large code that was wrongly
    // refused would push the count above the length of the list.
    int refused = 0;
    for(int code = -5; code < 200; code++)
        if(clientmaynotsend(code))
            refused++;
    EXPECT_EQ(refused, NUMREFUSEDMESSAGES);
    EXPECT_FALSE(clientmaynotsend(msg_connect));
    EXPECT_FALSE(clientmaynotsend(msg_position));
}

TEST(protocol, messagetablecoverseverycodeinorder)
{
    for(int code = 0; code < NUMMESSAGES; code++)
    {
        const messagespec &m = messagetable[code];
        EXPECT_EQ(m.code, code);
        ASSERT_NE(m.name, nullptr);
        EXPECT_EQ(strncmp(m.name, "msg_", 4), 0) << m.name;
        EXPECT_NE(m.directions, 0) << m.name;
        EXPECT_TRUE(m.channel == MSGCHANNEL_ANY || (m.channel >= 0 && m.channel < NUMCHANNELS)) << m.name;
        ASSERT_NE(m.fields, nullptr);
        // no refused code is one the table lets a client send
        if(clientmaynotsend(code))
        {
            EXPECT_FALSE(m.directions & MSGDIR_CLIENT) << m.name;
        }
    }
    // The loop has shown that row and code agree; these lines tie the named constants to their
    // rows.
    EXPECT_STREQ(messagetable[msg_serverinfo].name, "msg_serverinfo");
    EXPECT_STREQ(messagetable[msg_demopacket].name, "msg_demopacket");
    EXPECT_EQ(messagetable[msg_position].channel, 0);
    EXPECT_EQ(messagetable[msg_teleported].channel, 0);
    EXPECT_EQ(messagetable[msg_sendmap].channel, 2);
    EXPECT_EQ(messagetable[msg_demofile].channel, 2);
    EXPECT_EQ(messagetable[msg_demopacket].channel, MSGCHANNEL_ANY);
    EXPECT_EQ(messagetable[msg_say].directions, MSGDIR_CLIENT | MSGDIR_BUNDLE);
    EXPECT_EQ(messagetable[msg_teleported].directions, MSGDIR_CLIENT | MSGDIR_SERVER);
    // edit messages are 39..54
    EXPECT_FALSE(iseditmessage(msg_edittoggle));
    // The range decides, not the name: msg_edittoggle lies outside it, msg_mapvar inside.
    EXPECT_TRUE(iseditmessage(msg_editent));
    EXPECT_TRUE(iseditmessage(msg_mapvar));
    EXPECT_FALSE(iseditmessage(msg_mastermode));
}
