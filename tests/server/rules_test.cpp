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

// What the server program itself keeps: its clocks and the fatal-error exit.
int32_t realmillis = 0;
int32_t gamemillis = 0;

[[noreturn]] void fatalerror(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    exit(1);
}

// The server build's answers to the script engine's map-setting hooks do not
// exist yet; a server has no map settings to edit or share.
struct identifier;
bool editallowed()
{
    return false;
}
void sendmapvar(identifier *)
{
}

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
