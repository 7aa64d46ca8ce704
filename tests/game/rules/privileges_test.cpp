// Privileges over real ENet peers: the password hash against rhash, the join test, claims and releases, master modes, and users' privileges.
#include <cstring>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/authkey.h"
#include "base/memory.h"
#include "base/tiger.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/assign.h"
#include "engine/script/serverlog.h"
#include "game/rules/auth.h"
#include "game/rules/bans.h"
#include "game/rules/clientrecord.h"
#include "game/rules/passwordguard.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"
#include "game/rules/serversettings.h"
#include "tests/support/gamewire.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

// The variable owns its text, so the old one is freed and a copy is stored, which lets callers
// pass a literal. The value must not point into the variable's own text, since that is gone before
// the copy is made.
void setsvar(char *&var, const char *value)
{
    memfree(var);
    var = dupstring(value);
}

// The texts of the msg_servertext messages a client received, in order.
std::vector<std::string> servertexts(const testclient *c)
{
    std::vector<std::string> texts;
    for(const receivedpacket &p : c->packets)
    {
        // Comparing the first byte is enough while the message code is encoded in a single byte.
        if(p.channel != 1 || p.bytes.empty() || p.bytes[0] != msg_servertext)
            continue;
        // The view reads the packet's own bytes without copying them; the cast drops const for a
        // buffer that is just read here.
        bytebuffer b = makebufferview((uint8_t *)p.bytes.data(), int(p.bytes.size()));
        // Steps over the message code so that the string starts at the right place. Whatever
        // follows the text in the same packet, such as a privilege list, is left unread.
        decint(b);
        char text[FIXEDTEXT_SIZE];
        decstring(text, sizeof(text), b);
        texts.push_back(text);
    }
    return texts;
}

// Compares whole texts, so a message with something added before or after does not match. Earlier
// messages stay in the list, so a match does not say when the text arrived.
bool hastext(const testclient *c, const std::string &text)
{
    for(const std::string &t : servertexts(c))
        if(t == text)
            return true;
    return false;
}

// Runs claims and joins against the real server state. The passwords, limits, users and bans
// outlive a single test, so TearDown puts them back whatever the test did.
struct privilegefixture : gameserverfixture
{
    // Records made by addfakehumans. The fixture owns them, as no connection stands behind them
    // that would release them.
    std::vector<clientrecord *> fakes;

    void TearDown() override
    {
        // The fakes leave the client list before the base class shuts the server down, so the
        // shutdown does not meet records without a peer.
        for(clientrecord *fake : fakes)
        {
            int at = dynarrayfind(clientlist, fake);
            // A fake may have left the list already. Removal needs a valid index, but the record
            // has to be freed either way.
            if(at >= 0)
                dynarrayremove(clientlist, at);
            freeclientrecord(fake);
        }
        gameserverfixture::TearDown();
        servermastermode = 0;
        allowedaddresses.count = 0;
        setsvar(serverpass, "");
        setsvar(adminpass, "");
        setsvar(serverauth, "");
        // Set by name instead of assigned, so that what depends on the variable follows it:
        // mastermodemask changes along with publicserver.
        setivarbyname("publicserver", 0, true, true);
        setivarbyname("maxclients", 8, true, true);
        clearusers();
        clearglobalbans();
    }

    // ENet copies the bytes when it makes the packet, so a temporary wire will do. The packet is
    // merely queued here and reaches the server when the hosts are next pumped.
    void send(testclient *c, const wire &w)
    {
        enet_peer_send(c->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }

    // A client that connected and waits for its msg_connect, or null.
    testclient *arrive(const char *from = "127.0.0.1")
    {
        return server.connectandwait(from);
    }

    // The hash covers the client's number and session as well as the password. It is therefore
    // good for this one connection, and a client that reconnects needs a new one.
    std::string hashfor(testclient *c, const char *password)
    {
        clientrecord *r = recordof(c);
        fixedtext out;
        passwordhash(r->number, r->sessionid, password, out, sizeof(out));
        return out;
    }

    // Sends msg_connect; true when the client joined, false when it was dropped.
    bool enter(testclient *c, const char *name, const std::string &hash = "", const char *domain = "",
               const char *user = "")
    {
        send(c, wire().i(msg_connect).s(name).i(3).s(hash.c_str()).s(domain).s(user));
        // Stops at either outcome. If neither comes in time the result is false as well, which is
        // why callers that expect a refusal also check the disconnect reason.
        server.pumpuntil([&] { return !c->withcode(msg_joined).empty() || c->disconnected; });
        return !c->withcode(msg_joined).empty();
    }

    // Null stands both for a connection that failed and for a join that was refused.
    testclient *joinfrom(const char *from, const char *name)
    {
        testclient *c = arrive(from);
        return c && enter(c, name) ? c : nullptr;
    }

    void addfakehumans(int n)
    {
        for(int i = 0; i < n; i++)
        {
            clientrecord *fake = newclientrecord();
            // A fake has no slot and no peer. Being marked as connected is what makes it count
            // towards maxclients.
            fake->number = -1;
            fake->connected = true;
            dynarrayadd(clientlist, fake);
            fakes.push_back(fake);
        }
    }

    // A target of -2 stands for the sender's own slot. The flag is 1 to claim and 0 to release.
    // The server has settled on return, so the result can be checked at once.
    void claim(testclient *c, int claimflag, const std::string &hash = "", int target = -2)
    {
        send(c, wire().i(msg_setmaster).i(target == -2 ? server.slotof(c) : target).i(claimflag).s(hash.c_str()));
        server.settle();
    }
};

} // namespace

// ---- the password hash ------------------------------------------------------------

TEST(passwordhash, isthetigerhashofnumbersessionandpasswordinhashtohexorder)
{
    if(!havecommand("rhash"))
        GTEST_SKIP() << "rhash is not installed (tools/deps.sh installs it)";
    // hashtohex writes every byte low nibble first: pinned on the empty text
    char hex[TIGER_HEXLENGTH + 1];
    ASSERT_TRUE(hashtohex("", hex, sizeof(hex)));
    EXPECT_STREQ(hex, "2339ca36c0310f42f529bb1b67e66161a7e48594d2ed373f");
    scratchdir dir;
    const std::string password(300, 'p');
    struct
    {
        int number;
        uint32_t session;
        std::string password;
    } cases[] = {{0, 0, ""}, {3, 123456, "hunter2"}, {127, 0xFFFFFF, "with space"}, {5, 77, password}};
    for(const auto &c : cases)
    {
        // The password is cut to 259 characters, not the whole text. The last case has 300 of
        // them, so the hashed text is "5 77 " plus 259, or 264 characters.
        const std::string text = std::to_string(c.number) + " " + std::to_string(c.session) + " " + c.password.substr(0, 259);
        std::string digest;
        ASSERT_TRUE(runcommand("rhash -p '%{tiger}' " + shellquote(dir.write("text", text)), digest));
        // Tiger gives 192 bits, which is 48 hex digits. The length is asserted first because the
        // loop below reads the digits in pairs.
        ASSERT_EQ(digest.size(), 48u);
        // rhash writes the high digit of each byte first, so the two digits of a pair change
        // places: its 3293ac becomes 2339ca, as at the start of the pinned hash above.
        std::string swapped;
        for(size_t i = 0; i < 48; i += 2)
            swapped += std::string() + digest[i + 1] + digest[i];
        char out[FIXEDTEXT_SIZE];
        passwordhash(c.number, c.session, c.password.c_str(), out, sizeof(out));
        EXPECT_EQ(swapped, out) << text;
    }
    // 48 digits and the closing zero need 49 bytes. One byte short, the result is an empty text
    // and not a truncated hash.
    char small[48];
    passwordhash(1, 2, "x", small, sizeof(small));
    EXPECT_STREQ(small, "");
}

// ---- the join test -----------------------------------------------------------------

TEST_F(privilegefixture, thejointestrefusesinitsorder)
{
    // This client has connected but not joined. connectrefusal is called on its record directly,
    // so a refusal does not drop it and one connection serves for all the rows.
    testclient *c = arrive();
    ASSERT_NE(c, nullptr);
    clientrecord *r = recordof(c);
    const std::string admin = hashfor(c, "boss");
    const std::string guest = hashfor(c, "guest");
    // With 8 clients allowed, 7 fakes leave a place and 8 leave none. The rows that combine
    // obstacles show what outranks them: the right server hash, or the admin hash where no server
    // password is set, passes a full, private server that has banned the address.
    struct
    {
        const char *serverpassword, *adminpassword;
        int fakes, mode, mastermode;
        bool banned;
        std::string given;
        int reason;
    } cases[] = {
        {"", "", 0, 0, 0, false, "", DISC_NONE},
        {"", "", 0, -3, 0, false, "", DISC_LOCAL},
        {"", "", 0, 99, 0, false, "", DISC_LOCAL},
        // the server password decides alone: the admin hash does not pass it
        {"guest", "boss", 0, 0, 0, false, admin, DISC_PASSWORD},
        {"guest", "boss", 8, 0, 3, true, guest, DISC_NONE},
        {"", "boss", 8, 0, 0, false, "", DISC_MAXCLIENTS},
        {"", "boss", 8, 0, 3, true, admin, DISC_NONE},
        {"", "", 7, 0, 0, false, "", DISC_NONE},
        {"", "", 0, 0, 0, true, "", DISC_IPBAN},
        {"", "", 0, 0, 2, false, "", DISC_NONE},
        {"", "", 0, 0, 3, false, "", DISC_PRIVATE},
    };
    for(const auto &t : cases)
    {
        setsvar(serverpass, t.serverpassword);
        setsvar(adminpass, t.adminpassword);
        // each case from a fresh address record: the order is tested here,
        // the waits after wrong passwords below
        clearpasswordguards();
        addfakehumans(t.fakes);
        servergamemode = t.mode;
        servermastermode = t.mastermode;
        if(t.banned)
            addban(clientipaddr(r->number), 1000);
        EXPECT_EQ(connectrefusal(r, t.given.c_str()), t.reason)
            << t.serverpassword << "/" << t.adminpassword << " fakes " << t.fakes << " mode " << t.mode << " mm "
            << t.mastermode << (t.banned ? " banned" : "");
        for(clientrecord *fake : fakes)
        {
            dynarrayremove(clientlist, dynarrayfind(clientlist, fake));
            freeclientrecord(fake);
        }
        // These records have just been freed. If their pointers stayed here, TearDown would free
        // them a second time.
        fakes.clear();
        clearbans();
    }
    servergamemode = 0;
    servermastermode = 0;
    // a bot is no human: it does not fill the server
    setivarbyname("maxclients", 1, true, true);
    testclient *host = joinfrom("127.0.0.1", "host");
    ASSERT_NE(host, nullptr);
    addbot(recordof(host));
    testclient *late = arrive();
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(enter(late, "late"));
    EXPECT_EQ(late->disconnectdata, uint32_t(DISC_MAXCLIENTS));
}

TEST_F(privilegefixture, privatemodeadmitsonlytheaddressespresentwhenitwasset)
{
    testclient *first = joinfrom("127.0.0.1", "first");
    ASSERT_NE(first, nullptr);
    setmastermode(MM_PRIVATE);
    // A second connection from the recorded address gets in, so the list admits addresses and not
    // particular clients.
    testclient *again = arrive("127.0.0.1");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(enter(again, "again"));
    testclient *stranger = arrive("127.0.0.2");
    ASSERT_NE(stranger, nullptr);
    EXPECT_FALSE(enter(stranger, "stranger"));
    EXPECT_EQ(stranger->disconnectdata, uint32_t(DISC_PRIVATE));
    // a ban takes the address off the list
    addban(clientipaddr(server.slotof(first)), 1000);
    // Both joined clients share one address and the list held that one entry, so banning it leaves
    // the list empty.
    EXPECT_TRUE(allowedaddresses.empty());
}

// ---- claims and releases -------------------------------------------------------------

TEST_F(privilegefixture, publicservergivesthemastermodemasks)
{
    // Bit n of the mask allows master mode n. The low digit F allows modes 0 to 3, 3 allows 0 and
    // 1, and 7 allows 0 to 2. The last row returns to 0 to show that the mask widens again.
    const struct
    {
        int value;
        uint32_t mask;
    } cases[] = {{0, 0x100F}, {1, 0x0003}, {2, 0x1007}, {0, 0x100F}};
    for(const auto &c : cases)
    {
        setivarbyname("publicserver", c.value, true, true);
        EXPECT_EQ(mastermodemask, c.mask) << c.value;
    }
}

TEST_F(privilegefixture, claimsandreleasesareannouncedwiththeprivilegelist)
{
    testclient *alice = join("alice");
    testclient *bob = join("bob");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    claim(alice, 1);
    EXPECT_EQ(recordof(alice)->privilege, PRIV_MASTER);
    EXPECT_TRUE(hastext(bob, "alice claimed master"));
    // the announcement travels with the list: master mode, then (number, privilege), -1
    const std::vector<receivedpacket> found = bob->withcode(msg_servertext);
    ASSERT_FALSE(found.empty());
    // The expected bytes are built with the server's own encoder: master mode 0, alice's number
    // with her privilege, and -1 as the end.
    dynarray<uint8_t> tail;
    encint(tail, msg_privileges);
    encint(tail, 0);
    encint(tail, server.slotof(alice));
    encint(tail, PRIV_MASTER);
    encint(tail, -1);
    const std::vector<uint8_t> &bytes = found.back().bytes;
    // The packet starts with the announcement text, so the list is compared with its last bytes.
    // The size check keeps end() - tail.count inside the packet.
    ASSERT_GE(bytes.size(), size_t(tail.count));
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - tail.count, bytes.end()), std::vector<uint8_t>(tail.buf, tail.buf + tail.count));
    dynarrayfree(tail);

    claim(bob, 1);
    EXPECT_TRUE(hastext(bob, "Master is already claimed."));
    // The refusal goes to the one who asked and not to the others.
    EXPECT_FALSE(hastext(alice, "Master is already claimed."));
    EXPECT_EQ(recordof(bob)->privilege, PRIV_NONE);

    setmastermode(MM_PRIVATE);
    ASSERT_FALSE(allowedaddresses.empty());
    claim(alice, 0);
    EXPECT_TRUE(hastext(bob, "alice relinquished master"));
    // the last release reopens the server
    EXPECT_EQ(servermastermode, MM_OPEN);
    EXPECT_TRUE(allowedaddresses.empty());
    // releasing nothing announces nothing
    const size_t before = servertexts(bob).size();
    claim(alice, 0);
    EXPECT_EQ(servertexts(bob).size(), before);
}

TEST_F(privilegefixture, spectatorsandkeylessclaimsarerefused)
{
    testclient *alice = join("alice");
    ASSERT_NE(alice, nullptr);
    recordof(alice)->state.lifestate = CS_SPECTATOR;
    claim(alice, 1);
    EXPECT_TRUE(hastext(alice, "Spectators may not claim master."));
    recordof(alice)->state.lifestate = CS_ALIVE;

    // With this setting a plain claim of master is refused, while the admin password still works,
    // as the two claims below show.
    setivarbyname("publicserver", 1, true, true);
    setsvar(adminpass, "boss");
    claim(alice, 1);
    EXPECT_TRUE(hastext(alice, "This server requires you to use the \"/auth\" command to claim master."));
    EXPECT_EQ(recordof(alice)->privilege, PRIV_NONE);
    claim(alice, 1, hashfor(alice, "boss"));
    EXPECT_EQ(recordof(alice)->privilege, PRIV_ADMIN);
    EXPECT_TRUE(hastext(alice, "alice claimed admin"));
}

TEST_F(privilegefixture, anadminclaimingmasterkeepsadminquietly)
{
    setsvar(adminpass, "boss");
    testclient *alice = join("alice");
    ASSERT_NE(alice, nullptr);
    claim(alice, 1);
    EXPECT_EQ(recordof(alice)->privilege, PRIV_MASTER);
    // a master giving the admin password is raised
    realmillis += 2000;
    claim(alice, 1, hashfor(alice, "boss"));
    EXPECT_EQ(recordof(alice)->privilege, PRIV_ADMIN);
    // The next claim carries no password and would by itself give master. The admin must not be
    // lowered by it, and the unchanged number of texts shows that nothing was announced.
    const size_t before = servertexts(alice).size();
    claim(alice, 1);
    EXPECT_EQ(recordof(alice)->privilege, PRIV_ADMIN);
    EXPECT_EQ(servertexts(alice).size(), before);
}

// ---- wrong passwords ------------------------------------------------------------------

TEST_F(privilegefixture, wrongadminpasswordswaitlongereachtimethenbantheaddress)
{
    scratchdir logs;
    // The log goes to a scratch file, so the lines written for the wrong passwords can be read
    // back at the end.
    ASSERT_TRUE(setlogfile(logs.file("log.txt").c_str()));
    setsvar(adminpass, "boss");
    testclient *guesser = joinfrom("127.0.0.2", "guesser");
    ASSERT_NE(guesser, nullptr);
    // Taken while the guesser still has a slot, since after the drop its number no longer leads to
    // the address.
    const uint32_t address = clientipaddr(server.slotof(guesser));
    for(int k = 1; k < PASSWORDBANFAILURES; k++)
    {
        claim(guesser, 1, "00wrong");
        // The wait doubles with each wrong password: 1, 2, 4 and 8 s for k from 1 to 4. The fifth
        // wrong one, after the loop, brings the ban.
        const int32_t wait = PASSWORDWAIT << (k - 1);
        EXPECT_EQ(passwordwait(address), wait) << k;
        // a wrong one is still a plain claim of master
        EXPECT_EQ(recordof(guesser)->privilege, PRIV_MASTER) << k;
        // The wrong password still gave plain master. It is released here so that the next claim
        // starts from no privilege and its result can be told apart.
        claim(guesser, 0);
        // within the wait not even the right password is looked at, nor counted
        realmillis += wait - 1;
        claim(guesser, 1, hashfor(guesser, "boss"));
        // A claim with a password inside the wait is refused as a whole: it does not even give the
        // plain master that a wrong password gave.
        EXPECT_EQ(recordof(guesser)->privilege, PRIV_NONE) << k;
        EXPECT_TRUE(hastext(guesser, "password not checked: try again in 1 s")) << k;
        // One millisecond is left, so the attempt neither restarted nor lengthened the wait; the
        // message rounds it up to 1 s. Such exact figures rely on realmillis standing still while
        // the server is pumped.
        EXPECT_EQ(passwordwait(address), 1) << k;
        realmillis += 1;
    }
    // the last wrong one bans the address and drops the guesser
    claim(guesser, 1, "00wrong");
    ASSERT_TRUE(server.pumpuntil([&] { return guesser->disconnected; }));
    EXPECT_EQ(guesser->disconnectdata, uint32_t(DISC_IPBAN));
    EXPECT_TRUE(passwordbanned(address));
    testclient *again = arrive("127.0.0.2");
    ASSERT_NE(again, nullptr);
    // The banned address can still open a connection. It is turned away when it sends msg_connect,
    // so arrive succeeds and enter fails.
    EXPECT_FALSE(enter(again, "again"));
    EXPECT_EQ(again->disconnectdata, uint32_t(DISC_IPBAN));

    // another address is not touched: the right password works there
    testclient *owner = joinfrom("127.0.0.3", "owner");
    ASSERT_NE(owner, nullptr);
    claim(owner, 1, hashfor(owner, "boss"));
    EXPECT_EQ(recordof(owner)->privilege, PRIV_ADMIN);
    // clearing the bans does not lift it: a master could clear its own way
    send(owner, wire().i(msg_clearbans));
    server.settle();
    EXPECT_TRUE(hastext(owner, "cleared all bans"));
    // The ban for wrong passwords is kept apart from the ordinary bans, which the command has just
    // cleared.
    EXPECT_TRUE(passwordbanned(address));

    // The ban ends exactly when its time has passed, not one millisecond later.
    realmillis += PASSWORDBANTIME;
    EXPECT_FALSE(passwordbanned(address));
    testclient *later = arrive("127.0.0.2");
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(enter(later, "later"));
    claim(later, 1, hashfor(later, "boss"));
    EXPECT_EQ(recordof(later)->privilege, PRIV_ADMIN);

    // The log is closed before it is read, so that what was written is in the file.
    closelogfile();
    const std::string log = readfilebytes(logs.file("log.txt"));
    EXPECT_NE(log.find("client (127.0.0.2) guesser: wrong admin password, 1 in a row from this address: the next is heard in 1 s\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("client (127.0.0.2) guesser: wrong admin password, 5 in a row from this address: banned for 15 minutes\n"),
              std::string::npos)
        << log;
}

TEST_F(privilegefixture, reconnectingdoesnotshortenthewait)
{
    setsvar(adminpass, "boss");
    testclient *first = joinfrom("127.0.0.2", "first");
    ASSERT_NE(first, nullptr);
    claim(first, 1, "00wrong");
    enet_peer_disconnect(first->peer, 0);
    // Waits until the server itself has let the first client go, so the second connection really
    // comes after the first has ended.
    ASSERT_TRUE(server.pumpuntil([&] { return server.slotof(first) < 0; }));
    testclient *second = joinfrom("127.0.0.2", "second");
    ASSERT_NE(second, nullptr);
    claim(second, 1, hashfor(second, "boss"));
    // The hash is right for the new session, but the wait belongs to the address, so the password
    // is not looked at.
    EXPECT_EQ(recordof(second)->privilege, PRIV_NONE);
    realmillis += PASSWORDWAIT;
    claim(second, 1, hashfor(second, "boss"));
    EXPECT_EQ(recordof(second)->privilege, PRIV_ADMIN);
    // the right password forgets the wrong ones before it
    EXPECT_EQ(passwordwait(clientipaddr(server.slotof(second))), 0);
    // The address has no record left at all, so a later wrong password starts again from the
    // shortest wait.
    EXPECT_TRUE(passwordguards.empty());
}

TEST_F(privilegefixture, serverpasswordguessesarelimitedperaddress)
{
    setsvar(serverpass, "guest");
    struct
    {
        const char *from;
        bool right;
        // Each time counts from the row before. The first wrong hash starts a wait of 1000 ms. The
        // right one fails at 0 and at 999 and passes at 1000, after the row for another address,
        // which takes no time. The five wrong ones that follow come after 0, 1, 2, 4 and 8 s, each
        // as soon as it is heard again, and the fifth bans.
        int32_t later; // ms after the case before
        int reason;    // DISC_NONE: joined
    } cases[] = {
        {"127.0.0.2", false, 0, DISC_PASSWORD},
        // not looked at while the address waits, right or not
        {"127.0.0.2", true, 0, DISC_PASSWORD},
        {"127.0.0.2", true, PASSWORDWAIT - 1, DISC_PASSWORD},
        // another address does not wait
        {"127.0.0.3", true, 0, DISC_NONE},
        {"127.0.0.2", true, 1, DISC_NONE},
        // the right one forgot the wrong one: a new wrong one waits 1 s again
        {"127.0.0.2", false, 0, DISC_PASSWORD},
        {"127.0.0.2", false, PASSWORDWAIT, DISC_PASSWORD},
        {"127.0.0.2", false, 2 * PASSWORDWAIT, DISC_PASSWORD},
        {"127.0.0.2", false, 4 * PASSWORDWAIT, DISC_PASSWORD},
        {"127.0.0.2", false, 8 * PASSWORDWAIT, DISC_IPBAN},
        {"127.0.0.2", true, PASSWORDBANTIME - 1, DISC_IPBAN},
        {"127.0.0.2", true, 1, DISC_NONE},
    };
    int step = 0;
    for(const auto &c : cases)
    {
        realmillis += c.later;
        // Each row needs its own connection, because a refused client is dropped and a hash fits
        // one session.
        testclient *t = arrive(c.from);
        ASSERT_NE(t, nullptr) << step;
        const bool joined = enter(t, "guest", c.right ? hashfor(t, "guest") : std::string("00wrong"));
        EXPECT_EQ(joined, c.reason == DISC_NONE) << step;
        if(!joined)
        {
            // During the wait the reason is the same as for a wrong password, so the client is not
            // told whether its password was right.
            EXPECT_EQ(t->disconnectdata, uint32_t(c.reason)) << step;
        }
        step++;
    }
}

TEST_F(privilegefixture, anadminhashgivenatconnectisaguesstoo)
{
    setsvar(adminpass, "boss");
    setivarbyname("maxclients", 1, true, true);
    testclient *host = joinfrom("127.0.0.1", "host");
    ASSERT_NE(host, nullptr);
    testclient *t = arrive("127.0.0.2");
    ASSERT_NE(t, nullptr);
    // The client is turned away because the server is full, yet the hash it sent was tested
    // against the admin password and counts as a wrong guess.
    EXPECT_FALSE(enter(t, "late", "00wrong"));
    EXPECT_EQ(t->disconnectdata, uint32_t(DISC_MAXCLIENTS));
    // The refused client has no slot to look up any more, so its address is made from the text in
    // the form ENet uses.
    ENetAddress guesser = {};
    enet_address_set_host(&guesser, "127.0.0.2");
    EXPECT_EQ(passwordwait(guesser.host), PASSWORDWAIT);
    // within the wait the right hash does not get past the limit
    testclient *u = arrive("127.0.0.2");
    ASSERT_NE(u, nullptr);
    EXPECT_FALSE(enter(u, "late", hashfor(u, "boss")));
    realmillis += PASSWORDWAIT;
    testclient *v = arrive("127.0.0.2");
    ASSERT_NE(v, nullptr);
    // The same kind of hash that was ignored a moment ago now passes the limit of one client,
    // since the wait is over.
    EXPECT_TRUE(enter(v, "late", hashfor(v, "boss")));
}

TEST_F(privilegefixture, aprivilegedplayergivesandtakesmaster)
{
    testclient *alice = join("alice");
    testclient *bob = join("bob");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    // without privilege nobody can be given master
    claim(alice, 1, "", server.slotof(bob));
    EXPECT_EQ(recordof(bob)->privilege, PRIV_NONE);
    // Set directly, so the test covers giving and taking master without first going through a
    // password claim.
    recordof(alice)->privilege = PRIV_ADMIN;
    claim(alice, 1, "", server.slotof(bob));
    EXPECT_EQ(recordof(bob)->privilege, PRIV_MASTER);
    // a master cannot take the admin's
    claim(bob, 0, "", server.slotof(alice));
    EXPECT_EQ(recordof(alice)->privilege, PRIV_ADMIN);
    claim(alice, 0, "", server.slotof(bob));
    // An admin may take master from another player, while the master's attempt on the admin above
    // changed nothing.
    EXPECT_EQ(recordof(bob)->privilege, PRIV_NONE);
}

TEST_F(privilegefixture, mastermodemessagesfollowthemask)
{
    testclient *alice = join("alice");
    ASSERT_NE(alice, nullptr);
    // The mask is now 0x0003, so a master may choose modes 0 and 1, and mode 2 is refused with a
    // message.
    setivarbyname("publicserver", 1, true, true);
    recordof(alice)->privilege = PRIV_MASTER;
    send(alice, wire().i(msg_mastermode).i(2));
    server.settle();
    EXPECT_TRUE(hastext(alice, "mastermode 2 is disabled on this server"));
    EXPECT_EQ(servermastermode, 0);
    // These values lie outside modes 0 to 3. The range has to be checked on its own, because
    // shifting by -1 or 1000 to find a mask bit is undefined in C++.
    for(int refused : {-1, 4, 1000})
    {
        send(alice, wire().i(msg_mastermode).i(refused));
        server.settle();
        EXPECT_EQ(servermastermode, 0) << refused;
    }
    send(alice, wire().i(msg_mastermode).i(1));
    server.settle();
    EXPECT_EQ(servermastermode, 1);
    recordof(alice)->privilege = PRIV_ADMIN;
    send(alice, wire().i(msg_mastermode).i(3));
    server.settle();
    // Mode 3 is outside the mask too, but the mask does not bind an admin.
    EXPECT_EQ(servermastermode, 3);
    // Alice is the one client present, so private mode records one address.
    EXPECT_EQ(allowedaddresses.length(), 1);
}

TEST_F(privilegefixture, adduserreadstheprivilegeandrefusesbadkeys)
{
    dynarray<char> priv, pub;
    derivekeys("secret", priv, pub);
    // The first letter alone decides, in either case: a or A gives admin and anything else gives
    // auth. "bA" shows that an A further on does not count.
    const struct
    {
        const char *text;
        int privilege;
    } cases[] = {{"admin", PRIV_ADMIN}, {"Admin", PRIV_ADMIN}, {"a", PRIV_ADMIN}, {"auth", PRIV_ADMIN},
                 {"master", PRIV_AUTH}, {"", PRIV_AUTH}, {"x", PRIV_AUTH}, {"bA", PRIV_AUTH}};
    for(const auto &c : cases)
    {
        // The same name and domain are added again in each row. The lookup then shows the new
        // privilege, so a later entry takes the place of the earlier one.
        ASSERT_TRUE(adduser("user", "dom", pub.buf, c.text));
        const authuser *u = finduser("user", "dom");
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->privilege, c.privilege) << c.text;
    }
    // Both the name and the domain have to match; either one alone finds nobody.
    EXPECT_EQ(finduser("user", "other"), nullptr);
    EXPECT_EQ(finduser("other", "dom"), nullptr);
    // no y exists for x = 1, and p is not below p
    EXPECT_FALSE(adduser("bad", "dom", "+1", "a"));
    EXPECT_FALSE(adduser("bad", "dom", "-fffffffffffffffffffffffffffffffeffffffffffffffff", "a"));
    EXPECT_FALSE(adduser("bad", "dom", "", "a"));
    // A refused key leaves no entry behind, not even one without a usable key.
    EXPECT_EQ(finduser("bad", "dom"), nullptr);
    // the configuration's command, and clearusers
    runscripttext(("adduser carol dom2 " + std::string(pub.buf) + " Admin").c_str());
    ASSERT_NE(finduser("carol", "dom2"), nullptr);
    EXPECT_EQ(finduser("carol", "dom2")->privilege, PRIV_ADMIN);
    runscripttext("clearusers");
    EXPECT_EQ(finduser("carol", "dom2"), nullptr);
    // This user was added by a direct call and carol through the script, and the command removes
    // both.
    EXPECT_EQ(finduser("user", "dom"), nullptr);
    dynarrayfree(priv);
    dynarrayfree(pub);
}
