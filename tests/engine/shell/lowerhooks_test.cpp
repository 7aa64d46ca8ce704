// The rooms below the shell reach it only through the hooks they own: linked into the client, the shell sets every one of them to its own code.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "engine/core/clock.h"
#include "engine/core/input.h"
#include "engine/core/loading.h"
#include "engine/core/multiplayer.h"
#include "engine/core/startup.h"
#include "engine/hosting/clientslots.h"
#include "engine/shell/serverbrowser.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound.h"
#include "engine/ui/menus.h"
#include "engine/world/entities.h"
#include "engine/world/mapfile.h"
#include "engine/world/worldlife.h"

namespace
{

// A hook left unset would make its room skip the shell's work silently
// (no sound stopped, no progress drawn), so each must be the shell's.
TEST(LowerHooks, EachIsTheShellsOwnFunction)
{
    EXPECT_NE(std::find(std::begin(mapcleared), std::end(mapcleared), &dropmapsounds), std::end(mapcleared));
    EXPECT_EQ(mapentitiesloadedhook, &cachemapentitysounds);
    EXPECT_EQ(entityreplacedhook, &haltentitysounds);
    EXPECT_EQ(localclientpackethook, &deliverlocalpacket);
    EXPECT_EQ(serverlistguihook, &serverlistgui);
    EXPECT_EQ(changedeferredhook, &queuechange);
    EXPECT_EQ(showloadingbackgroundhook, &drawloadingbackground);
    // the rest are the shell's private code
    EXPECT_NE(readclockhook, nullptr);
    EXPECT_NE(drawprogresshook, nullptr);
    EXPECT_NE(inmultiplayerhook, nullptr);
    EXPECT_NE(clientconnectedhook, nullptr);
    EXPECT_NE(pingclienthosthook, nullptr);
    EXPECT_NE(pollkeydownhook, nullptr);
    EXPECT_NE(connectedserverhook, nullptr);
    EXPECT_NE(localclientlefthook, nullptr);
}

TEST(LowerHooks, TheConnectionAnswersFromItsState)
{
    ASSERT_EQ(serverpeer, nullptr);
    EXPECT_EQ(connectedserverhook(), nullptr);
    EXPECT_FALSE(inmultiplayer(false));
    EXPECT_FALSE(clientconnected(true, true));
    simulatedremoteserver = true;
    EXPECT_TRUE(inmultiplayer(false));
    EXPECT_TRUE(clientconnected(false, false));
    simulatedremoteserver = false;
    EXPECT_FALSE(inmultiplayer(false));

    // the local client leaving its own server brings the main menu back
    mainmenu = 0;
    localclientlefthook();
    EXPECT_EQ(mainmenu, 1);
}

} // namespace
