// Authentication over real ENet peers: keys of the server's own domain made and answered by python3-cryptography, joins and claims decided by the answer.
#include <cstring>
#include <string>
#include <vector>

#include <enet/enet.h>
#include <gtest/gtest.h>

#include "base/memory.h"
#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/auth.h"
#include "game/rules/clientrecord.h"
#include "game/rules/privileges.h"
#include "game/rules/protocol.h"
#include "game/rules/serversettings.h"
#include "tests/support/gamewire.h"
#include "tests/support/outsidetool.h"

namespace
{

// Debian's python3, which carries python3-cryptography.
const char *const PYTHON = "/usr/bin/python3";

// Given one argument, the script prints the public key of that private scalar: a sign for the
// parity of y ('-' odd, '+' even), then x in hex. Given a second argument, it reads it as a point
// in the same form, runs ECDH and prints the shared x. Hex is printed without leading zeros, so
// point() pads x back to 48 digits, the 24 bytes of a P-192 coordinate, before it adds the 0x03 or
// 0x02 prefix of a compressed point.
const char *const KEYSCRIPT =
    "import sys\n"
    "from cryptography.hazmat.primitives.asymmetric import ec\n"
    "def point(text):\n"
    "    prefix = b'\\x03' if text[0] == '-' else b'\\x02'\n"
    "    return ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP192R1(), prefix + bytes.fromhex(text[1:].zfill(48)))\n"
    "key = ec.derive_private_key(int(sys.argv[1], 16), ec.SECP192R1())\n"
    "if len(sys.argv) > 2:\n"
    "    shared = key.exchange(ec.ECDH(), point(sys.argv[2]))\n"
    "    print(format(int.from_bytes(shared, 'big'), 'x'))\n"
    "else:\n"
    "    n = key.public_key().public_numbers()\n"
    "    print(('-' if n.y & 1 else '+') + format(n.x, 'x'))\n";

// SetUp derives alice's public key from this scalar and the tests answer her challenges with it,
// so both sides match only while they use the same constant.
const char *const PRIVATEKEY = "5aa7261621179679b5618f31db035cd0c4c6577019759d9c";

// The fields stand in the order in which they are read from the message after its code: domain,
// request id, challenge text.
struct challengemessage
{
    std::string domain;
    int id = 0;
    std::string text;
};

// Registers one user, alice of domain "dom", with a key whose private half the tests hold. The
// Python script plays the client's side of the key arithmetic, so the server's results are checked
// against another implementation.
struct authfixture : gameserverfixture
{
    scratchdir dir;
    std::string script;

    void SetUp() override
    {
        // A skip or fatal failure in the base SetUp only returns from that function, so the
        // skipped state has to be asked for here before going on.
        gameserverfixture::SetUp();
        if(IsSkipped())
            return;
        if(system((std::string(PYTHON) + " -c 'import cryptography' >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "python3-cryptography is not installed for /usr/bin/python3 (tools/deps.sh installs it)";
        // The script must be on disk before the first call of python(), which follows at once to
        // derive the public key.
        script = dir.write("key.py", KEYSCRIPT);
        const std::string pub = python(PRIVATEKEY, "");
        ASSERT_FALSE(pub.empty());
        // any text not beginning with a gives auth, not admin
        ASSERT_TRUE(adduser("alice", "dom", pub.c_str(), "user"));
        // The server's own domain has to equal the one alice is registered under, or her key would
        // not be asked for.
        setsvar(serverauth, "dom");
    }

    void TearDown() override
    {
        // Users, password, domain and master mode are globals that outlive the fixture. Resetting
        // them keeps a password set by waitingjoiner from shutting out the clients of the next
        // test.
        gameserverfixture::TearDown();
        clearusers();
        setsvar(serverauth, "");
        setsvar(serverpass, "");
        servermastermode = 0;
    }

    // The variable owns a heap string, so the old one is freed and a copy is stored; a literal put
    // there directly would break the next memfree. The value must not point into the old string,
    // which is gone before the copy is made.
    static void setsvar(char *&var, const char *value)
    {
        memfree(var);
        var = dupstring(value);
    }

    // An empty challenge leaves out the second argument and so yields the public key; otherwise
    // the result is the answer to the challenge. Any failure gives an empty string, which callers
    // must check. The private key goes into the shell command unquoted and must be plain hex.
    std::string python(const std::string &priv, const std::string &challenge)
    {
        std::string out;
        std::string command = std::string(PYTHON) + " " + shellquote(script) + " " + priv;
        if(!challenge.empty())
            command += " " + shellquote(challenge);
        if(!runcommand(command, out))
            return "";
        // print ends its output with a newline, which must not become part of a key or an answer
        // sent over the wire.
        while(!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    // ENet copies the bytes into the packet, so a temporary wire may be passed. The packet is only
    // queued here and leaves when the hosts are next pumped.
    void send(testclient *c, const wire &w)
    {
        enet_peer_send(c->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }

    // Waits for a challenge or a disconnect and decodes the newest challenge held. Challenges
    // already in c->packets end the wait too, so a test that needs a later one must empty that
    // list first.
    bool waitchallenge(testclient *c, challengemessage &got)
    {
        if(!server.pumpuntil([&] { return !c->withcode(msg_authchallenge).empty() || c->disconnected; }))
            return false;
        // The wait also ends on a disconnect, so the list can still be empty here.
        std::vector<receivedpacket> found = c->withcode(msg_authchallenge);
        if(found.empty())
            return false;
        // The buffer is a view of the bytes in found, which therefore has to stay alive until
        // decoding is done.
        std::vector<uint8_t> &bytes = found.back().bytes;
        bytebuffer b = makebufferview(bytes.data(), int(bytes.size()));
        decint(b);
        char text[FIXEDTEXT_SIZE];
        decstring(text, sizeof(text), b);
        got.domain = text;
        got.id = decint(b);
        decstring(text, sizeof(text), b);
        got.text = text;
        // A message cut short sets overread, and is reported as no challenge instead of passing on
        // half-read fields.
        return !b.overread();
    }

    // A client refused by the server password that offers alice's key.
    testclient *waitingjoiner(challengemessage &challenge, const char *domain = "dom")
    {
        // The server now wants "pw" while the connect message below carries an empty password,
        // which leaves the key as the only way in.
        setsvar(serverpass, "pw");
        testclient *c = server.connectandwait();
        if(!c)
            return nullptr;
        send(c, wire().i(msg_connect).s("alice").i(3).s("").s(domain).s("alice"));
        if(!waitchallenge(c, challenge))
            return nullptr;
        return c;
    }

    // False covers both a drop and a wait that ran out; tests that care about the difference also
    // check disconnectdata.
    bool joinedordropped(testclient *c)
    {
        server.pumpuntil([&] { return !c->withcode(msg_joined).empty() || c->disconnected; });
        return !c->withcode(msg_joined).empty();
    }
};

} // namespace

// Covers the whole path: connect without the password, challenge, answer, join. Afterwards the
// record must hold no request id and no challenge, so the same answer cannot count twice.
TEST_F(authfixture, therightanswerletsawaitingjoinerinwithitsprivilege)
{
    challengemessage challenge;
    testclient *c = waitingjoiner(challenge);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(challenge.domain, "dom");
    EXPECT_GT(challenge.id, 0);
    const std::string answer = python(PRIVATEKEY, challenge.text);
    ASSERT_FALSE(answer.empty());
    send(c, wire().i(msg_authanswer).s("dom").i(challenge.id).s(answer.c_str()));
    ASSERT_TRUE(joinedordropped(c));
    clientrecord *r = recordof(c);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->privilege, PRIV_AUTH);
    EXPECT_EQ(r->authrequest, 0u);
    EXPECT_EQ(r->authchallenge, nullptr);
}

// Each round takes a fresh joiner and a correct answer, then spoils exactly one part of it, so a
// drop can be put down to that part.
TEST_F(authfixture, wronganswersstaleidsandotherdomainsdropthejoinerwithitsreason)
{
    enum
    {
        WRONG,
        STALE,
        OTHERDOMAIN,
        NOHEX,
        LONG
    };
    for(int kind : {WRONG, STALE, OTHERDOMAIN, NOHEX, LONG})
    {
        challengemessage challenge;
        testclient *c = waitingjoiner(challenge);
        ASSERT_NE(c, nullptr) << kind;
        std::string answer = python(PRIVATEKEY, challenge.text);
        int id = challenge.id;
        std::string domain = "dom";
        // WRONG is well-formed hex from another scalar, STALE raises the id by one, NOHEX puts
        // "zz" in front, and LONG sends 5000 digits where a P-192 result has at most 48.
        if(kind == WRONG)
            answer = python("1234", challenge.text);
        else if(kind == STALE)
            id++;
        else if(kind == OTHERDOMAIN)
            domain = "elsewhere";
        else if(kind == NOHEX)
            answer = "zz" + answer;
        else
            answer = std::string(5000, 'f');
        send(c, wire().i(msg_authanswer).s(domain.c_str()).i(id).s(answer.c_str()));
        EXPECT_FALSE(joinedordropped(c)) << kind;
        // The joiner was only waiting because of the password, so a failed answer ends with the
        // password reason and not with one of its own.
        EXPECT_EQ(c->disconnectdata, uint32_t(DISC_PASSWORD)) << kind;
    }
}

// Two ways to get no challenge: bob names the right domain but is not registered there, and the
// second client names a registered user under a foreign domain.
TEST_F(authfixture, anunknownuserordomainendstherequestwithoutachallenge)
{
    setsvar(serverpass, "pw");
    testclient *c = server.connectandwait();
    ASSERT_NE(c, nullptr);
    send(c, wire().i(msg_connect).s("bob").i(3).s("").s("dom").s("bob"));
    EXPECT_FALSE(joinedordropped(c));
    EXPECT_EQ(c->disconnectdata, uint32_t(DISC_PASSWORD));
    EXPECT_TRUE(c->withcode(msg_authchallenge).empty());
    // a client of another domain than the server's is not asked at all
    testclient *d = server.connectandwait();
    ASSERT_NE(d, nullptr);
    send(d, wire().i(msg_connect).s("alice").i(3).s("").s("other").s("alice"));
    EXPECT_FALSE(joinedordropped(d));
    EXPECT_TRUE(d->withcode(msg_authchallenge).empty());
}

// Here the client is already in the game, so the key raises its privilege instead of letting it
// in, and a bad answer must not cost it the connection.
TEST_F(authfixture, aplayerinthegameclaimswithitskey)
{
    testclient *c = join("alice");
    testclient *other = join("bob");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(other, nullptr);
    send(c, wire().i(msg_auth).s("dom").s("alice"));
    challengemessage challenge;
    ASSERT_TRUE(waitchallenge(c, challenge));
    send(c, wire().i(msg_authanswer).s("dom").i(challenge.id).s(python(PRIVATEKEY, challenge.text).c_str()));
    ASSERT_TRUE(server.pumpuntil([&] { return recordof(c)->privilege == PRIV_AUTH; }));
    // The privilege changes on the server before the announcement reaches bob, so the remaining
    // traffic is delivered before his packets are searched.
    server.settle();
    bool announced = false;
    for(const receivedpacket &p : other->withcode(msg_servertext))
    {
        bytebuffer b = makebufferview((uint8_t *)p.bytes.data(), int(p.bytes.size()));
        decint(b);
        char text[FIXEDTEXT_SIZE];
        decstring(text, sizeof(text), b);
        announced |= !strcmp(text, "alice claimed auth as '\fs\f5alice\fr' [\fs\f0dom\fr]");
    }
    EXPECT_TRUE(announced);
    // two requests get different challenges: the seed is fresh every time
    send(c, wire().i(msg_auth).s("dom").s("alice"));
    challengemessage first, second;
    ASSERT_TRUE(waitchallenge(c, first));
    // Emptied so that the next wait cannot be satisfied by a challenge that was already received.
    c->packets.clear();
    send(c, wire().i(msg_auth).s("dom").s("alice"));
    ASSERT_TRUE(waitchallenge(c, second));
    EXPECT_NE(first.text, second.text);
    EXPECT_NE(first.id, second.id);
    // the first request is gone: its answer is stale now and changes nothing
    recordof(c)->privilege = PRIV_NONE;
    send(c, wire().i(msg_authanswer).s("dom").i(first.id).s(python(PRIVATEKEY, first.text).c_str()));
    server.settle();
    EXPECT_EQ(recordof(c)->privilege, PRIV_NONE);
    EXPECT_FALSE(c->disconnected);
}

// The kick is held back until the key is proved: the request alone brings a challenge, and only
// the right answer drops bob.
TEST_F(authfixture, anauthkickhappenswhenthekeyisproved)
{
    testclient *alice = join("alice");
    ASSERT_NE(alice, nullptr);
    // Bob gets a loopback address of his own because a kick also reaches other clients that share
    // the victim's address.
    testclient *bob = server.connectandwait("127.0.0.2");
    ASSERT_NE(bob, nullptr);
    wire w = wire().connect("bob");
    enet_peer_send(bob->peer, 1, enet_packet_create(w.bytes.data(), w.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    ASSERT_TRUE(joinedordropped(bob));
    const int victim = server.slotof(bob);
    // an unknown user of the domain gives no authority: nothing starts
    send(alice, wire().i(msg_authkick).s("dom").s("mallory").i(victim).s("cheat"));
    server.settle();
    EXPECT_TRUE(alice->withcode(msg_authchallenge).empty());
    send(alice, wire().i(msg_authkick).s("dom").s("alice").i(victim).s("cheat"));
    challengemessage challenge;
    ASSERT_TRUE(waitchallenge(alice, challenge));
    // The challenge is out but unanswered, so the kick must not have happened yet.
    EXPECT_FALSE(bob->disconnected);
    send(alice, wire().i(msg_authanswer).s("dom").i(challenge.id).s(python(PRIVATEKEY, challenge.text).c_str()));
    ASSERT_TRUE(server.pumpuntil([&] { return bob->disconnected; }));
    EXPECT_EQ(bob->disconnectdata, uint32_t(DISC_KICK));
    bool told = false;
    for(const receivedpacket &p : alice->withcode(msg_servertext))
    {
        bytebuffer b = makebufferview((uint8_t *)p.bytes.data(), int(p.bytes.size()));
        decint(b);
        char text[FIXEDTEXT_SIZE];
        decstring(text, sizeof(text), b);
        told |= !strcmp(text, "alice as '\fs\f5alice\fr' [\fs\f0dom\fr] kicked bob because: cheat");
    }
    EXPECT_TRUE(told);
    // the kick used the key's authority only: alice claimed nothing
    EXPECT_EQ(recordof(alice)->privilege, PRIV_NONE);
    // -1 means that no victim is pending, so a later answer cannot repeat the kick.
    EXPECT_EQ(recordof(alice)->authkickvictim, -1);
}
