// The client's commands to the server, each checked by the bytes it leaves in the outqueue, and the local server's direct handling of map, pause and speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/hosting/clientslots.h"
#include "engine/script/console.h"
#include "game/authkeys.h"
#include "game/clientnet.h"
#include "game/gamemode.h"
#include "game/player.h"
#include "game/playertable.h"
#include "game/rules/gametables.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serverupdate.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

// The outqueue read back as its values: a number for every int, the text
// for every string, by the letters given.
std::vector<std::string> queued(const char *letters)
{
    std::vector<std::string> out;
    // The view has its own read position, so decoding leaves the queue's count as it was.
    bytebuffer b = makebufferview(clientnet.outqueue.buf, clientnet.outqueue.count);
    // The letters start over as long as bytes remain, so "ii" reads two messages of two ints as
    // four values. They have to fit the messages' layout, since a string read as ints would give
    // one number per character. An empty pattern would consume nothing and loop forever.
    while(b.remaining() > 0)
        for(const char *l = letters; *l && b.remaining() > 0; l++)
        {
            if(*l == 's')
            {
                char text[5001];
                decstring(text, sizeof(text), b);
                out.push_back(text);
            }
            else
                out.push_back(std::to_string(decint(b)));
        }
    return out;
}

// An empty list as the expected value means that the command queued nothing at all.
typedef std::vector<std::string> values;

// Connected to a remote server as client 0 of session 12345, beside "Bob"
// (client 1).
class Senders : public testing::Test
{
protected:
    void SetUp() override
    {
        setupgameclient();
        copytext(player->name, "me");
        clearconsole();
        clientnet.connected = clientnet.remote = true;
        // The session number goes into password hashes, so it is fixed to a value the tests can
        // pass to hashof.
        clientnet.sessionnumber = 12345;
        player->clientnum = 0;
        copytext(ensureplayer(1)->name, "Bob");
        gamemode = nextmode = 0;
        clearqueue();
    }
    void TearDown() override
    {
        clearqueue();
        clearauthkeys();
        removeallplayers(false);
        clientslots.count = 0;
        clientnet.connected = clientnet.remote = false;
        clientnet.serverauthdomain[0] = '\0';
        clientnet.demorequested = false;
        // Back to the state without a server: number -1, no privilege, alive and no team. The
        // player object is global and later tests start from it.
        player->clientnum = -1;
        player->privilege = 0;
        setplayerstate(player, lifealive);
        copytext(player->team, "");
    }

    // Runs the script on an empty queue and gives what it queued.
    static values sent(const char *script, const char *letters)
    {
        clearqueue();
        // Only the queue is emptied between calls. Names, privilege, mode and the like carry over
        // from one call to the next, and several tests build on that.
        runscripttext(script);
        return queued(letters);
    }
};

// Uses passwordhash itself, so the tests check which number, session and password went in, not the
// hash method.
std::string hashof(int cn, uint32_t session, const char *password)
{
    char hash[260] = "";
    passwordhash(cn, session, password, hash, sizeof(hash));
    return hash;
}

std::string code(int c)
{
    return std::to_string(c);
}

TEST_F(Senders, KickSparesTheLocalPlayerWhileSetTeamMayChangeIt)
{
    // The local player is refused both by number and by name, and an unknown name gives nothing
    // either. For Bob the message carries his client number 1, not his name.
    EXPECT_EQ(sent("kick 0 spam", "is"), values());
    EXPECT_EQ(sent("kick me spam", "is"), values());
    EXPECT_EQ(sent("kick nobody spam", "is"), values());
    EXPECT_EQ(sent("kick Bob spam", "iis"), values({code(msg_kick), "1", "spam"}));
    EXPECT_EQ(sent("setteam me evil", "iis"), values({code(msg_setteam), "0", "evil"}));
    EXPECT_TRUE(clientnet.outqueuereliable);
    // No player has number 5, so no message is queued.
    EXPECT_EQ(sent("setteam 5 evil", "iis"), values());
}

TEST_F(Senders, SetMasterSendsADigitAsItIsAndAPasswordOnlyHashedForItself)
{
    const std::string secret = hashof(0, 12345, "secret");
    // hashof starts from an empty text, so without this check a hash that was not written could
    // equal an empty field in the table below.
    ASSERT_EQ(secret.size(), 48u);
    // The expected values are the message code, the target's client number, 0 or 1 for giving up
    // or claiming, and the password hash, which stays empty for a single digit. An empty list
    // marks a refusal: a password for somebody else, an unknown player or an empty argument.
    struct mastercase
    {
        const char *script;
        values expected;
    } cases[] = {
        {"setmaster 1", {code(msg_setmaster), "0", "1", ""}},
        {"setmaster 0", {code(msg_setmaster), "0", "0", ""}},
        {"setmaster 1 Bob", {code(msg_setmaster), "1", "1", ""}},
        {"setmaster secret", {code(msg_setmaster), "0", "1", secret}},
        // two digits are a password
        {"setmaster 12", {code(msg_setmaster), "0", "1", hashof(0, 12345, "12")}},
        {"setmaster secret Bob", {}},
        {"setmaster 1 nobody", {}},
        {"setmaster \"\"", {}},
    };
    for(const mastercase &c : cases)
        EXPECT_EQ(sent(c.script, "iiis"), c.expected) << c.script;
}

TEST_F(Senders, MapVotesAreRefusedToAnUnprivilegedSpectator)
{
    nextmode = 11;
    // The vote carries the map name and then the mode taken from nextmode, here 11.
    EXPECT_EQ(sent("map x", "isi"), values({code(msg_mapvote), "x", "11"}));
    // an invalid next mode votes free for all on a remote server
    nextmode = MODE_NONE;
    EXPECT_EQ(sent("map x", "isi"), values({code(msg_mapvote), "x", "0"}));
    setplayerstate(player, lifespectator);
    EXPECT_EQ(sent("map x", "isi"), values());
    // The player is still a spectator; the privilege alone opens the vote again.
    player->privilege = 1;
    EXPECT_EQ(sent("map x", "isi"), values({code(msg_mapvote), "x", "0"}));
}

TEST_F(Senders, NameAndTeamAreCleanedAndTheTeamIsSetDirectlyBeforeANumber)
{
    // Colour codes are removed first. Nothing is left of this name, so "unnamed" takes its place
    // both in the message and in the local player.
    EXPECT_EQ(sent("name \"\f3\f1\"", "is"), values({code(msg_name), "unnamed"}));
    EXPECT_STREQ(player->name, "unnamed");
    // Spaces are dropped and the rest is cut to 15 characters: "averylongnamewithspaces" becomes
    // "averylongnamewi".
    EXPECT_EQ(sent("name \"a very long name with spaces\"", "is"), values({code(msg_name), "averylongnamewi"}));
    clearconsole();
    // An empty argument is a question: the current name is printed and nothing is sent.
    EXPECT_EQ(sent("name \"\"", "is"), values());
    EXPECT_EQ(lastconsoleline(), "your name is: averylongnamewi");

    // numbered: only the server's answer changes the team
    EXPECT_EQ(sent("team red", "is"), values({code(msg_team), "red"}));
    EXPECT_STREQ(player->team, "");
    // Without a client number no server will answer, so the team is set at once. "r e d d y" loses
    // its spaces and is cut to four characters, "redd".
    player->clientnum = -1;
    EXPECT_EQ(sent("team \"r e d d y\"", "is"), values());
    EXPECT_STREQ(player->team, "redd");
    EXPECT_EQ(sent("team \"\"", "is"), values());
    EXPECT_EQ(lastconsoleline(), "your team is: redd");
}

TEST_F(Senders, PauseAndSpeedAskTheServerAndKeepTheClientsCopy)
{
    // An out-of-range speed is reported but still sent, moved to the nearest limit: 5 becomes 10
    // and 5000 becomes 1000.
    EXPECT_EQ(sent("gamespeed 5", "ii"), values({code(msg_gamespeed), "10"}));
    EXPECT_EQ(lastconsoleline(), "valid range for gamespeed is 10..1000");
    EXPECT_EQ(sent("gamespeed 5000", "ii"), values({code(msg_gamespeed), "1000"}));
    // The local copy stays at 100 although requests were queued; sending alone does not change it.
    EXPECT_EQ(gamespeed, 100);
    EXPECT_EQ(sent("paused 1", "ii"), values({code(msg_pausegame), "1"}));
    // Any nonzero argument is sent as 1, so 7 and 1 make the same message.
    EXPECT_EQ(sent("pausegame 7", "ii"), values({code(msg_pausegame), "1"}));
    EXPECT_EQ(paused, 0);
    // asked and echoed like variables
    EXPECT_EQ(runscripttext("$gamespeed").text, "100");
    clearconsole();
    runscripttext("paused");
    EXPECT_EQ(lastconsoleline(), "paused = 0");

    // With no connection the commands neither queue a message nor touch the local values.
    clientnet.connected = clientnet.remote = false;
    EXPECT_EQ(sent("paused 1; gamespeed 50; pausegame 1", "ii"), values());
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(gamespeed, 100);
}

TEST_F(Senders, MapDemosAndChatMessages)
{
    clientnet.connected = true;
    clearconsole();
    EXPECT_EQ(sent("getmap", "i"), values());
    EXPECT_EQ(lastconsoleline(), "\"getmap\" only works in coop edit mode");
    // The same command now passes, since the mode is the only thing that changed.
    gamemode = MODE_COOPEDIT;
    EXPECT_EQ(sent("getmap", "i"), values({code(msg_getmap)}));
    EXPECT_EQ(lastconsoleline(), "getting map...");

    // demo commands on a remote server need a privilege
    EXPECT_EQ(sent("recorddemo 1; cleardemos 2; stopdemo", "ii"), values());
    player->privilege = 1;
    EXPECT_EQ(sent("recorddemo 1; cleardemos 2", "ii"), values({code(msg_recorddemo), "1", code(msg_cleardemos), "2"}));
    EXPECT_EQ(sent("stopdemo", "i"), values({code(msg_stopdemo)}));
    // Checked before and after getdemo, so that the flag is known to come from that command and
    // not from the other demo commands.
    EXPECT_FALSE(clientnet.demorequested);
    EXPECT_EQ(sent("getdemo 3", "ii"), values({code(msg_getdemo), "3"}));
    EXPECT_EQ(lastconsoleline(), "getting demo 3...");
    EXPECT_TRUE(clientnet.demorequested);
    runscripttext("getdemo 0");
    EXPECT_EQ(lastconsoleline(), "getting demo...");
    EXPECT_EQ(sent("listdemos", "i"), values({code(msg_listdemos)}));

    // The words are joined again with single spaces, so the double space in the script does not
    // reach the server.
    EXPECT_EQ(sent("say hello  there", "is"), values({code(msg_say), "hello there"}));
    EXPECT_EQ(lastconsoleline(), "me:\f0 hello there");
    // Index 0 is the newest console line, here the local echo of the message just sent.
    EXPECT_EQ(consolelines[0].type, CON_CHAT);
    EXPECT_EQ(sent("sayteam go", "is"), values({code(msg_teamsay), "go"}));
    EXPECT_EQ(consolelines[0].type, CON_TEAMCHAT);
    EXPECT_EQ(sent("servcmd do it", "is"), values({code(msg_servcmd), "do it"}));
    // The pattern "ii" runs across message borders: one message with an argument and two without
    // give four ints in a row.
    EXPECT_EQ(sent("mastermode 2; clearbans; checkmaps", "ii"), values({code(msg_mastermode), "2", code(msg_clearbans), code(msg_checkmaps)}));
    // Without a player argument the command is about the local client, number 0. On the wire the
    // client number comes before the 0 or 1, the reverse of the script's order.
    EXPECT_EQ(sent("spectator 1", "iii"), values({code(msg_spectator), "0", "1"}));
    EXPECT_EQ(sent("spectator 0 Bob", "iii"), values({code(msg_spectator), "1", "0"}));
    EXPECT_EQ(sent("spectator 1 nobody", "iii"), values());
}

TEST_F(Senders, AuthCommandsUseTheDomainsKeyAndMarkItUsed)
{
    // Two keys: "me" under the empty domain and "ann" under example.org. The name in each message
    // tells which key was picked.
    runscripttext("authkey me 1234 \"\"; authkey ann abcd example.org");
    gamemillis = 5000;
    EXPECT_EQ(sent("auth", "iss"), values({code(msg_auth), "", "me"}));
    EXPECT_EQ(lookupauthkey("")->lastused, 5000);
    // sauth takes its domain from serverauthdomain, which is not filled yet; once it is, the same
    // command sends ann's name.
    EXPECT_EQ(sent("sauth", "iss"), values());
    EXPECT_EQ(sent("dauth \"\"", "iss"), values());
    EXPECT_EQ(sent("dauth nokeys.org", "iss"), values());
    copytext(clientnet.serverauthdomain, "example.org");
    EXPECT_EQ(sent("sauth", "iss"), values({code(msg_auth), "example.org", "ann"}));
    EXPECT_EQ(sent("dauth example.org", "iss"), values({code(msg_auth), "example.org", "ann"}));

    // Moving the clock makes a new mark visible. The refused kick of the local player leaves the
    // key at 5000, and the accepted kick of Bob moves it to 6000.
    gamemillis = 6000;
    EXPECT_EQ(sent("authkick me why", "ssis"), values());
    EXPECT_EQ(lookupauthkey("")->lastused, 5000);
    // The order is domain, key name, client number and reason, hence the pattern "issis".
    EXPECT_EQ(sent("authkick Bob why", "issis"), values({code(msg_authkick), "", "me", "1", "why"}));
    EXPECT_EQ(lookupauthkey("")->lastused, 6000);
    EXPECT_EQ(sent("sauthkick Bob why", "issis"), values({code(msg_authkick), "example.org", "ann", "1", "why"}));
    // A client number serves as well as a name: 1 gives the same message as "Bob".
    EXPECT_EQ(sent("dauthkick example.org 1 why", "issis"), values({code(msg_authkick), "example.org", "ann", "1", "why"}));
    EXPECT_EQ(sent("dauthkick \"\" 1 why", "issis"), values());
}

TEST_F(Senders, OverlongAndOddArgumentsSendNothingBroken)
{
    const std::string longtext(5000, 'x');
    const std::string kick = "kick 1 " + longtext;
    EXPECT_EQ(sent(kick.c_str(), "iis"), values());
    EXPECT_NE(lastconsoleline().find("too long to send"), std::string::npos);
    const std::string name = "name " + longtext;
    // An overlong name is cut to 15 characters and sent, unlike the overlong kick reason, which
    // stops the whole command.
    EXPECT_EQ(sent(name.c_str(), "is"), values({code(msg_name), std::string(15, 'x')}));
    // 4294967297 is 2 to the power of 32 plus 1 and would turn into client 1, Bob, if it were cut
    // to 32 bits. Such numbers must be refused, not wrapped.
    for(const char *script : {"kick 99999999999 x", "setteam -1 x", "spectator 1 4294967297", "kick \"\" \"\""})
        EXPECT_EQ(sent(script, "iis"), values()) << script;
}

// The listen server in this process: the map command changes its map at
// once and attaches the local client; pause and speed change there directly.
class LocalServer : public testing::Test
{
protected:
    // A member, so each test gets its own directory, which exists as long as the fixture that
    // names it as home.
    scratchdir home;

    // Runs once before the first test of the suite, since the server host needs ENet ready.
    static void SetUpTestSuite() { ASSERT_EQ(enet_initialize(), 0); }

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        setupgameclient();
        realmillis = gamemillis = 10000;
        clearconsole();
    }
    void TearDown() override
    {
        removelocalclient(true);
        clearqueue();
        nextmode = gamemode = 0;
    }
};

TEST_F(LocalServer, MapChangesTheServersMapAndConnectsTheLocalClient)
{
    // The checks below mean something only if the map command is what makes the connection.
    ASSERT_FALSE(clientnet.connected);
    nextmode = 2;
    runscripttext("map elsewhere");
    // No server frame runs between the command and these checks, so the change must have happened
    // inside the command itself.
    EXPECT_STREQ(servermapname, "elsewhere");
    EXPECT_EQ(servergamemode, 2);
    EXPECT_TRUE(clientnet.connected);
    EXPECT_FALSE(clientnet.remote);
    EXPECT_EQ(gamemode, 2);

    // an invalid next mode is coop edit on a local server
    nextmode = MODE_NONE;
    runscripttext("map other");
    EXPECT_STREQ(servermapname, "other");
    EXPECT_EQ(servergamemode, MODE_COOPEDIT);

    runscripttext("gamespeed 5");
    // The limit of 10 holds here as well, but the server's own value changes at once instead of a
    // message being queued.
    EXPECT_EQ(servergamespeed, 10);
    runscripttext("paused 1");
    EXPECT_TRUE(serverispaused);
    // Both commands act on the same flag: paused sets it and pausegame clears it.
    runscripttext("pausegame 0");
    EXPECT_FALSE(serverispaused);
}

} // namespace
