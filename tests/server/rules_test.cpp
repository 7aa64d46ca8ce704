// The dedicated server's build of the game rules and the client slots: it links on its own, and a stream for "the server" goes nowhere.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "engine/hosting/clientslots.h"
#include "engine/hosting/rulesseam.h"
#include "game/rules/clientrecord.h"
#include "game/rules/protocol.h"
#include "tests/support/streamtesting.h"
#include "tests/support/serverprogram.h"

TEST(serverbuild, astreamtotheserveritselfgoesnowhere)
{
    memorystream file;
    file.data = "map";
    EXPECT_EQ(sendstream(-1, 2, &file, "i", msg_sendmap), nullptr);
}

TEST(serverbuild, slotsandrecordswork)
{
    ASSERT_EQ(enet_initialize(), 0);
    clientslot *slot = newclientslot(SLOT_LOCAL);
    clientrecord *record = clientgamedata(slot->number);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->state.gun, 6);
    EXPECT_EQ(findclient(slot->number), record);
    EXPECT_EQ(messagesizeof(47), 17);
    freeclientslot(slot);
    EXPECT_EQ(clientgamedata(slot->number), nullptr);
    enet_deinitialize();
}
