// The player's authentication keys: the list and its commands, which key a domain gets, the minute a challenge is answered in, key generation checked by python3-cryptography, and "auth.cfg".
#include <gtest/gtest.h>

#include <string>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "base/authkey.h"
#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/console.h"
#include "engine/script/runscript.h"
#include "engine/script/serverlog.h"
#include "game/authkeys.h"
#include "game/clientnet.h"
#include "game/player.h"
#include "game/rules/protocol.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outqueue.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

namespace
{

const char *const debianpython = "/usr/bin/python3";

// Gives each test a scratch home directory, an empty key list, an empty console and an empty queue
// of outgoing messages marked as connected. The keys, the player and the connection are globals
// shared by the whole test program, so TearDown puts them back for whatever test runs next. Tests
// drive the keys through script commands or direct calls and look at the result in the list, the
// console, the queue or files in the scratch home.
class AuthKeys : public testing::Test
{
protected:
    scratchdir home;

    void SetUp() override
    {
        ASSERT_NE(sethomedirectory(home.path.string().c_str()), nullptr);
        setupgameclient();
        clearconsole();
        clearauthkeys();
        clientnet.connected = true;
        clearqueue();
    }
    void TearDown() override
    {
        clearauthkeys();
        clearqueue();
        clientnet.connected = false;
        // Lookup depends on the player's name, so a name set by one test would change which key
        // the next one finds.
        copytext(player->name, "unnamed");
    }

    // The authanswer messages queued: domain, id and answer.
    static std::vector<std::string> answers()
    {
        std::vector<std::string> out;
        bytebuffer b = makebufferview(clientnet.outqueue.buf, clientnet.outqueue.count);
        while(b.remaining() > 0)
        {
            // The length of another message kind is not known here, so reading ends at the first
            // one and answers queued behind it are not seen. Tests empty the queue before the call
            // they check.
            if(decint(b) != msg_authanswer)
                break;
            char text[300];
            decstring(text, sizeof(text), b);
            std::string line = text;
            line += " " + std::to_string(decint(b));
            decstring(text, sizeof(text), b);
            out.push_back(line + " " + text);
        }
        return out;
    }
};

// The public key text for a secret, from the base library.
std::string publicof(const char *secret, std::string &privatekey)
{
    dynarray<char> priv, pub;
    derivekeys(secret, priv, pub);
    // Both texts are copied into strings before the arrays that hold them are freed.
    privatekey = priv.buf;
    std::string out = pub.buf;
    dynarrayfree(priv);
    dynarrayfree(pub);
    return out;
}

TEST_F(AuthKeys, OneRecordPerUserAndDomainAndAnEmptyKeyRemovesIt)
{
    // Leaves two records: abcd replaces 1234 for ann in domain d, and 99 stands under the empty
    // domain.
    runscripttext("authkey ann 1234 d; authkey ann abcd d; authkey ann 99 \"\"");
    // An empty user name asks whether the domain has a key at all, whoever owns it.
    expectresulttexts({{"hasauthkey ann d", "1"}, {"hasauthkey ann \"\"", "1"}, {"hasauthkey \"\" \"\"", "1"}, {"hasauthkey bob d", "0"}});
    EXPECT_STREQ(lookupauthkey("d")->privatekey, "abcd");
    runscripttext("authkey ann \"\" d");
    EXPECT_EQ(lookupauthkey("d"), nullptr);
    EXPECT_EQ(runscripttext("hasauthkey ann d").text, "0");
    runscripttext("authkey ann \"\" \"\"");
    EXPECT_EQ(runscripttext("hasauthkey \"\" \"\"").text, "0");

    // a key that is no hex number is refused with an error line
    clearconsole();
    // One key is wrong from its first character and one only at its third, so a check of just the
    // start would let 12g4 through. Each refusal prints one line, hence the count of 2.
    runscripttext("authkey ann xyz d; authkey ann 12g4 d");
    EXPECT_EQ(runscripttext("hasauthkey ann d").text, "0");
    EXPECT_EQ(consolelines.count, 2);
    EXPECT_EQ(consolelines[0].type, CON_ERROR);
    // 49 hex digits are 196 bits, more than the 192 of the curve.
    const std::string toolong = "authkey ann " + std::string(49, 'a') + " d";
    runscripttext(toolong.c_str());
    EXPECT_EQ(runscripttext("hasauthkey ann d").text, "0");
}

TEST_F(AuthKeys, LookupPrefersTheLocalPlayersNameInAnyCaseThenTheDomainsFirst)
{
    runscripttext("authkey one 11 d; authkey two 22 d; authkey Me 33 other");
    copytext(player->name, "TWO");
    EXPECT_STREQ(lookupauthkey("d")->user, "two");
    copytext(player->name, "three");
    // No user is called three, so the record added first for the domain wins.
    EXPECT_STREQ(lookupauthkey("d")->user, "one");
    EXPECT_STREQ(lookupauthkey("other")->user, "Me");
    EXPECT_EQ(lookupauthkey(""), nullptr);
    // Case is ignored for user names only; domain D is not domain d.
    EXPECT_EQ(lookupauthkey("D"), nullptr);
}

TEST_F(AuthKeys, AChallengeIsAnsweredOnlyWithinAMinuteOfTheKeysUse)
{
    std::string privatekey;
    const std::string publickey = publicof("hunter2", privatekey);
    setauthkey("me", privatekey.c_str(), "d");

    // a fresh challenge for the public key and the answer the server expects
    ecpoint *key = loadpublickey(publickey.c_str());
    ASSERT_NE(key, nullptr);
    // A fixed seed gives the same challenge in every run.
    const uint8_t seed[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    dynarray<char> challenge;
    // The challenge text goes to the player, while the returned number stays here as the server's
    // side of the comparison; both are freed at the end of the test.
    bignum *expected = makechallenge(key, seed, sizeof(seed), challenge);

    // never used: no answer
    gamemillis = 100000;
    EXPECT_FALSE(answerauthchallenge("d", 7, challenge.buf));
    EXPECT_TRUE(answers().empty());

    gamemillis = 1000;
    ASSERT_TRUE(offerauthkey("d"));
    // Whatever the offer queued has to go, since answers() stops at the first message that is not
    // an answer.
    clearqueue();
    // The limit is exclusive: 59999 ms after the offer at 1000 the key still answers, at 60000 ms
    // it no longer does.
    gamemillis = 1000 + 59999;
    EXPECT_TRUE(answerauthchallenge("d", 7, challenge.buf));
    std::vector<std::string> got = answers();
    ASSERT_EQ(got.size(), 1u);
    const std::string prefix = "d 7 ";
    ASSERT_EQ(got[0].substr(0, prefix.size()), prefix);
    // The answer is what remains after the domain and the id 7, and it is checked against the
    // expected number rather than as text.
    EXPECT_TRUE(checkanswer(got[0].substr(prefix.size()).c_str(), expected));
    clearqueue();
    gamemillis = 1000 + 60000;
    EXPECT_FALSE(answerauthchallenge("d", 7, challenge.buf));
    EXPECT_TRUE(answers().empty());

    // garbage challenges and unknown domains answer nothing
    gamemillis = 2000;
    const std::string overlong = "+" + std::string(300, 'f');
    // The clock stands at 2000, one second after the offer, so these refusals come from the
    // challenge text and not from the time limit.
    for(const char *bad : {"", "+", "zz", "+xyz", "-12 34", "*1234", overlong.c_str()})
        EXPECT_FALSE(answerauthchallenge("d", 7, bad)) << bad;
    EXPECT_FALSE(answerauthchallenge("e", 7, challenge.buf));
    EXPECT_TRUE(answers().empty());

    freeanswer(expected);
    freepublickey(key);
    dynarrayfree(challenge);
}

TEST_F(AuthKeys, TheParserAnswersTheChallengeAndOffersTheRequestedKey)
{
    std::string privatekey;
    publicof("hunter2", privatekey);
    setauthkey("me", privatekey.c_str(), "d");
    gamemillis = 3000;
    // an auth request names the domain; its key goes out and opens the minute
    dynarray<uint8_t> request;
    encint(request, msg_requestauth);
    encstring("d", request);
    bytebuffer rb = makebufferview(request.buf, request.count);
    readmessages(-1, nullptr, rb);
    EXPECT_EQ(lastconsoleline(), "server requested authkey \"d\"");
    // The time of use is the game clock at the moment the request was read.
    EXPECT_EQ(lookupauthkey("d")->lastused, 3000);
    dynarrayfree(request);
}

TEST_F(AuthKeys, GeneratedKeysMatchPythonsCurveAndThePrivateOneStaysOutOfTheLog)
{
    // Both the interpreter and its module are needed; without either the test is skipped instead
    // of failing.
    if(access(debianpython, X_OK) != 0 || !runsilently(std::string(debianpython) + " -c 'import cryptography' 2>/dev/null"))
        GTEST_SKIP() << "python3-cryptography is not installed for /usr/bin/python3";
    const std::string log = home.file("client.log");
    ASSERT_TRUE(setlogfile("client.log"));
    runscripttext("genauthkey \"correct horse\"");
    runscripttext("genauthkey \"\"");
    // The log is stopped before its file is read back below.
    stoplogfile();
    ASSERT_GE(consolelines.count, 3);
    EXPECT_EQ(lastconsoleline(), "you must specify a secret password");
    const std::string publicline = consolelines[1].text, privateline = consolelines[2].text;
    ASSERT_EQ(privateline.substr(0, 13), "private key: ");
    ASSERT_EQ(publicline.substr(0, 12), "public key: ");
    const std::string privatekey = privateline.substr(13), publickey = publicline.substr(12);

    const std::string logged = readfilebytes(log);
    EXPECT_EQ(logged.find(privatekey), std::string::npos) << logged;
    EXPECT_EQ(logged.find("private key"), std::string::npos) << logged;
    // Finding the public key shows that the log was being written, so the missing private key
    // above is not just the result of an empty file.
    EXPECT_NE(logged.find("public key: " + publickey), std::string::npos) << logged;

    // the parity character, then x compared as a number
    const std::string script =
        "import sys\n"
        "from cryptography.hazmat.primitives.asymmetric import ec\n"
        "n = ec.derive_private_key(int(sys.argv[1], 16), ec.SECP192R1()).public_key().public_numbers()\n"
        "pub = sys.argv[2]\n"
        "ok = pub[0] == ('-' if n.y & 1 else '+') and int(pub[1:], 16) == n.x\n"
        "print('match' if ok else 'differ %x' % n.x)\n";
    const std::string path = home.write("pub.py", script);
    std::string output;
    ASSERT_TRUE(runcommand(std::string(debianpython) + " " + shellquote(path) + " " + shellquote(privatekey) + " " + shellquote(publickey), output))
        << output;
    EXPECT_EQ(output, "match\n") << publickey;
}

TEST_F(AuthKeys, SavedKeysReadBackUnchangedInAFileOnlyTheOwnerMayRead)
{
    const std::string path = home.file("auth.cfg");
    // an older file readable by everyone must not keep that
    writefilebytes(path, "old");
    chmod(path.c_str(), 0644);
    runscripttext("saveauthkeys");
    EXPECT_EQ(lastconsoleline(), "saved authkeys to auth.cfg");
    // With no keys in the list the save still succeeds and replaces the old text with an empty
    // file.
    EXPECT_EQ(readfilebytes(path), "");
    std::string mode;
    ASSERT_TRUE(runcommand("stat -c %a " + shellquote(path), mode));
    EXPECT_EQ(mode, "600\n");

    // The names hold the characters that matter to the script reader. In the file a quote becomes
    // ^", a caret ^^ and a tab ^t, while the semicolon and brackets stay as they are inside
    // quotes.
    setauthkey("say \"hi\" ^there", "abc123", "");
    setauthkey("tab\tuser", "ff", "dom;ain [x]");
    ASSERT_TRUE(saveauthkeys());
    EXPECT_EQ(readfilebytes(path), "authkey \"say ^\"hi^\" ^^there\" \"abc123\" \"\"\n"
                                   "authkey \"tab^tuser\" \"ff\" \"dom;ain [x]\"\n");
    ASSERT_TRUE(runcommand("stat -c %a " + shellquote(path), mode));
    EXPECT_EQ(mode, "600\n");

    // Emptying the list first means the keys found afterwards can only come from the file.
    clearauthkeys();
    ASSERT_TRUE(runcfgfile("auth.cfg", true));
    ASSERT_NE(lookupauthkey(""), nullptr);
    EXPECT_STREQ(lookupauthkey("")->user, "say \"hi\" ^there");
    EXPECT_STREQ(lookupauthkey("")->privatekey, "abc123");
    ASSERT_NE(lookupauthkey("dom;ain [x]"), nullptr);
    EXPECT_STREQ(lookupauthkey("dom;ain [x]")->user, "tab\tuser");

    // a broken line neither crashes nor adds a key
    clearauthkeys();
    // The first line never closes its quote, the second has a key that is no hex number and the
    // third is good. Finding ok2 shows that reading goes on after the broken lines.
    writefilebytes(path, "authkey \"open quote abc\nauthkey ok zz9 d\nauthkey ok2 \"12\" \"d\"\n");
    runcfgfile("auth.cfg", true);
    EXPECT_EQ(runscripttext("hasauthkey ok d").text, "0");
    EXPECT_EQ(runscripttext("hasauthkey ok2 d").text, "1");
}

TEST_F(AuthKeys, AFailedSaveKeepsTheOldKeys)
{
    const std::string path = home.file("auth.cfg");
    writefilebytes(path, "authkey old 12 \"\"\n");
    setauthkey("someone with a long name", "34", "");
    // files may not grow past a few bytes, so writing the new keys fails
    // (for any user, root included)
    struct rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the size limit; ignored, the
    // write fails with an error that the save can report.
    void (*oldhandler)(int) = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard one again.
    struct rlimit tiny = saved;
    // The new line for this key is 43 bytes long, so it cannot fit in 16.
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool saved_ok = saveauthkeys();
    // The limit holds for the whole process, so it is lifted before the checks, whose own output
    // may go to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldhandler);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(lastconsoleline(), "failed to write auth.cfg");
    EXPECT_EQ(readfilebytes(path), "authkey old 12 \"\"\n");
    // and no half-written file is left beside it
    int files = 0;
    // Counts names that begin with auth.cfg, so a leftover such as auth.cfg with a suffix would
    // make it 2.
    for(const auto &entry : std::filesystem::directory_iterator(home.path))
        files += entry.path().filename().string().rfind("auth.cfg", 0) == 0;
    EXPECT_EQ(files, 1);
}

} // namespace
