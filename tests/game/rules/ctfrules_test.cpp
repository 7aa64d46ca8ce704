// The flag rules: taking, dropping, returning and scoring flags in capture the flag, protect and hold; take-back limits, the team-kill penalty, hidden flags, the end at ten points and flags sent by a client.
#include <climits>

#include <gtest/gtest.h>

#include "base/random.h"
#include "game/entitytypes.h"
#include "game/rules/ctfrules.h"
#include "game/rules/protocol.h"
#include "game/rules/serversettings.h"
#include "tests/support/rulesgame.h"

namespace
{

enum
{
    MODE_CTF = 11,
    MODE_PROTECT = 13,
    MODE_HOLD = 15,
    MODE_EFFICPROTECT = 18
};

struct flags : rulesgamefixture
{
    ctfrules &rules = ctfmoderules;

    // The good flag at (0, 0, 0), the evil flag at (1000, 0, 0).
    void twoflags(int mode)
    {
        mapwith({entity(ENT_FLAG, 0, 0, 0, 0, 1), entity(ENT_FLAG, 1000, 0, 0, 0, 2), entity(ENT_FLAG, 5, 5, 5, 0, 3)});
        activate(rules, mode);
    }

    void take(clientrecord *r, int flag) { rules.takeflag(r, flag, rules.flaglist[flag].flagversion); }
};

} // namespace

TEST_F(flags, capturetheflagtakescarriesandscores)
{
    twoflags(MODE_CTF);
    ASSERT_EQ(rules.flaglist.count, 2); // team 3 is no flag
    clientrecord *good = player("good", 1000, 0, 0);
    forget();
    // a stale version is ignored
    rules.takeflag(good, 1, rules.flaglist[1].flagversion + 1);
    EXPECT_EQ(rules.flaglist[1].carrier, -1);
    take(good, 1);
    EXPECT_EQ(rules.flaglist[1].carrier, good->number);
    std::vector<messagereader> taken = heard(msg_flagtaken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].i(), good->number);
    EXPECT_EQ(taken[0].i(), 1);
    EXPECT_EQ(taken[0].i(), 1);
    // touching the own flag at home scores
    moveto(good, 0, 0, 0);
    take(good, 0);
    EXPECT_EQ(rules.flaglist[1].carrier, -1);
    EXPECT_EQ(rules.teamscoreof("good"), 1);
    EXPECT_EQ(good->state.flags, 1);
    std::vector<messagereader> scored = heard(msg_flagscored);
    ASSERT_EQ(scored.size(), 1u);
    messagereader &m = scored[0];
    const int expected[] = {good->number, 1, 2, 0, 1, -1, 1, 1, 1};
    for(int v : expected)
        EXPECT_EQ(m.i(), v);
    EXPECT_TRUE(m.atend());
    // players without a team or not alive touch nothing
    clientrecord *loner = player("", 1000, 0, 0);
    take(loner, 1);
    good->state.lifestate = CS_DEAD;
    take(good, 1);
    EXPECT_EQ(rules.flaglist[1].carrier, -1);
    // outside the list
    rules.takeflag(loner, 2, 0);
    rules.takeflag(loner, -1, 0);
}

TEST_F(flags, adroppedflagreturnsaftertensecondsandinprotectcostsapoint)
{
    for(int mode : {MODE_CTF, MODE_PROTECT})
    {
        twoflags(mode);
        clientrecord *evil = player("evil", 1000, 0, 0);
        rules.teamflagscores[1] = 3;
        take(evil, 1); // in protect the own flag is carried; in ctf one's own flag at home is left alone
        if(mode == MODE_CTF)
        {
            EXPECT_EQ(rules.flaglist[1].carrier, -1);
            clientrecord *good = player("good", 1000, 0, 0);
            take(good, 1);
            evil = good;
        }
        ASSERT_EQ(rules.flaglist[1].carrier, evil->number) << mode;
        moveto(evil, 500, 0, 0);
        forget();
        rules.dropflags(evil, nullptr);
        std::vector<messagereader> dropped = heard(msg_flagdropped);
        ASSERT_EQ(dropped.size(), 1u);
        const int expected[] = {evil->number, 1, rules.flaglist[1].flagversion, 500 * 16, 0, 0};
        for(int v : expected)
            EXPECT_EQ(dropped[0].i(), v);
        seconds(9);
        EXPECT_NE(rules.flaglist[1].droptime, 0);
        forget();
        seconds(1);
        EXPECT_EQ(rules.flaglist[1].droptime, 0);
        std::vector<messagereader> reset = heard(msg_flagreset);
        ASSERT_EQ(reset.size(), 1u) << mode;
        EXPECT_EQ(reset[0].i(), 1);
        EXPECT_EQ(reset[0].i(), rules.flaglist[1].flagversion);
        EXPECT_EQ(reset[0].i(), -1);
        EXPECT_EQ(reset[0].i(), 2);
        EXPECT_EQ(reset[0].i(), mode == MODE_PROTECT ? 2 : 3) << mode;
        removeallbots();
        dynarrayremovemany(clientlist, 1, clientlist.count - 1);
    }
}

TEST_F(flags, takebacklimitsandtheteamkillpenalty)
{
    twoflags(MODE_CTF);
    clientrecord *a = player("good", 1000, 0, 0);
    clientrecord *b = player("good", 1000, 0, 0);
    take(a, 1);
    rules.dropflags(a, nullptr);
    take(a, 1); // taking back once is fine
    ASSERT_EQ(rules.flaglist[1].carrier, a->number);
    rules.dropflags(a, nullptr);
    take(a, 1);
    EXPECT_EQ(rules.flaglist[1].carrier, -1);
    take(b, 1); // somebody else may
    EXPECT_EQ(rules.flaglist[1].carrier, b->number);
    rules.dropflags(b, nullptr);
    take(a, 1); // and after that a may again
    EXPECT_EQ(rules.flaglist[1].carrier, a->number);

    // a team mate who killed the carrier cannot take the flag it made fall
    ctftkpenalty = 1;
    rules.ondeath(a, b);
    EXPECT_EQ(rules.flaglist[1].dropper, b->number);
    EXPECT_EQ(rules.flaglist[1].dropcount, INT_MAX);
    take(b, 1);
    EXPECT_EQ(rules.flaglist[1].carrier, -1);
    clientrecord *c = player("good", 1000, 0, 0);
    take(c, 1);
    EXPECT_EQ(rules.flaglist[1].carrier, c->number);
    // without the penalty the victim's own mark is cleared
    ctftkpenalty = 0;
    rules.ondeath(c, b);
    EXPECT_EQ(rules.flaglist[1].dropper, -1);
    ctftkpenalty = 1;
}

TEST_F(flags, protecthidesreturnedandscoredflagsfortwentyseconds)
{
    twoflags(MODE_PROTECT);
    gamemillis = 1; // a flag set up at 0 would count as visible
    rules.setupmode();
    EXPECT_NE(rules.flaglist[0].hiddentime, 0);
    seconds(20);
    EXPECT_EQ(rules.flaglist[0].hiddentime, 0);
    clientrecord *good = player("good", 1000, 0, 0);
    take(good, 1); // touching the visible enemy flag scores
    EXPECT_EQ(rules.teamscoreof("good"), 1);
    EXPECT_NE(rules.flaglist[1].hiddentime, 0);
    take(good, 1); // hidden: nothing
    EXPECT_EQ(rules.teamscoreof("good"), 1);
    forget();
    seconds(20);
    std::vector<messagereader> shown = heard(msg_flaghidden);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].i(), 1);
    EXPECT_EQ(shown[0].i(), 0);
    // the own flag carried home again is returned and hidden by the update
    take(good, 0);
    ASSERT_EQ(rules.flaglist[0].carrier, good->number);
    moveto(good, 10, 10, 0);
    forget();
    rules.dropflags(good, nullptr);
    EXPECT_EQ(rules.flaglist[0].carrier, -1);
    EXPECT_EQ(rules.flaglist[0].droptime, 0);
    EXPECT_EQ(heard(msg_flagreturned).size(), 1u);
    // a protect player respawns at once, except in efficiency protect
    good->state.lifestate = CS_DEAD;
    good->state.deathtime = mapmillis;
    EXPECT_TRUE(rules.mayspawn(good, false));
    servergamemode = MODE_EFFICPROTECT;
    EXPECT_FALSE(rules.mayspawn(good, false));
}

TEST_F(flags, holdingtheholdflagtwentysecondsscoresandmovesit)
{
    mapwith({entity(ENT_BASE, 0, 0, 0), entity(ENT_BASE, 500, 0, 0), entity(ENT_BASE, 900, 0, 0)});
    // four draws may all hit the same spawn; a fixed seed keeps the run the same
    mtseed(12345);
    activate(rules, MODE_HOLD);
    ASSERT_EQ(rules.holdspawns.count, 3);
    ASSERT_EQ(rules.flaglist.count, 1);
    const int spawn = rules.flaglist[0].spawnindex;
    ASSERT_GE(spawn, 0);
    clientrecord *evil = player("evil", 0, 0, 0);
    take(evil, 0);
    ASSERT_EQ(rules.flaglist[0].carrier, evil->number);
    seconds(19);
    EXPECT_EQ(rules.teamscoreof("evil"), 0);
    forget();
    seconds(1);
    EXPECT_EQ(rules.teamscoreof("evil"), 1);
    EXPECT_EQ(rules.flaglist[0].carrier, -1);
    EXPECT_NE(rules.flaglist[0].spawnindex, spawn);
    std::vector<messagereader> scored = heard(msg_flagscored);
    ASSERT_EQ(scored.size(), 1u);
    const int expected[] = {evil->number, -1, -1, 0, rules.flaglist[0].flagversion, rules.flaglist[0].spawnindex, 2, 1, 1};
    for(int v : expected)
        EXPECT_EQ(scored[0].i(), v);
}

TEST_F(flags, thetenthpointendsthegame)
{
    twoflags(MODE_CTF);
    clientrecord *good = player("good", 0, 0, 0);
    rules.teamflagscores[0] = 8;
    rules.scoreflag(good, 0, 1);
    EXPECT_EQ(intermissionend, 0);
    rules.scoreflag(good, 0, 1);
    EXPECT_NE(intermissionend, 0);
    EXPECT_EQ(maptimelimit, mapmillis);
    // another team scores nothing and is reported as 0
    clientrecord *other = player("blue", 0, 0, 0);
    forget();
    rules.scoreflag(other, 0, -1);
    std::vector<messagereader> scored = heard(msg_flagscored);
    ASSERT_EQ(scored.size(), 1u);
    for(int k = 0; k < 6; k++)
        scored[0].i();
    EXPECT_EQ(scored[0].i(), 0);
    EXPECT_EQ(scored[0].i(), 0);
    EXPECT_FALSE(rules.maychangeteam(good, "good", "blue"));
    EXPECT_TRUE(rules.maychangeteam(good, "good", "evil"));
}

TEST_F(flags, aclientsflaglististakenonceandbounded)
{
    dynarrayfree(servermapentities);
    activate(rules, MODE_CTF);
    ASSERT_TRUE(rules.flagsunknown);
    wire many;
    many.i(30);
    for(int k = 0; k < 30; k++)
        many.i(1 + k % 2).i(-16).i(32).i(48);
    bytebuffer b = makebufferview(many.bytes.data(), int(many.bytes.size()));
    rules.parseflags(b, true);
    EXPECT_FALSE(rules.flagsunknown);
    ASSERT_EQ(rules.flaglist.count, 20);
    EXPECT_EQ(rules.flaglist[0].spawnlocation[0], 0);
    EXPECT_EQ(rules.flaglist[0].spawnlocation[1], 2);
    EXPECT_EQ(rules.flaglist[1].flagteam, 2);
    bytebuffer again = makebufferview(many.bytes.data(), int(many.bytes.size()));
    rules.parseflags(again, true);
    EXPECT_EQ(rules.flaglist.count, 20);
    // cut lists and a hold list: spawns at most 100, then the flag appears
    for(int cut : {1, 3, 6})
    {
        rules.cleanupmode();
        wire w;
        w.add(std::vector<uint8_t>(many.bytes.begin(), many.bytes.begin() + cut));
        bytebuffer part = makebufferview(w.bytes.data(), int(w.bytes.size()));
        rules.parseflags(part, true);
        EXPECT_LE(rules.flaglist.count, 1) << cut;
    }
    servergamemode = MODE_HOLD;
    rules.cleanupmode();
    wire spawns;
    spawns.i(150);
    for(int k = 0; k < 150; k++)
        spawns.i(0).i(16 * k).i(0).i(0);
    forget();
    bytebuffer h = makebufferview(spawns.bytes.data(), int(spawns.bytes.size()));
    rules.parseflags(h, true);
    EXPECT_EQ(rules.holdspawns.count, 100);
    ASSERT_EQ(rules.flaglist.count, 1);
    EXPECT_EQ(heard(msg_flagreset).size(), 1u);

    // the welcome: scores, then per flag version, spawn, carrier, hidden, dropped and where
    servergamemode = MODE_CTF;
    rules.cleanupmode();
    bytebuffer b2 = makebufferview(many.bytes.data(), int(many.bytes.size()));
    rules.parseflags(b2, true);
    rules.flaglist.count = 2;
    clientrecord *good = player("good", 1000, 0, 0);
    take(good, 1);
    moveto(good, 100.5f, 20, 3);
    rules.dropflags(good, nullptr);
    rules.teamflagscores[1] = 4;
    uint8_t bytes[256];
    packetbuffer p;
    static_cast<bytebuffer &>(p) = makebufferview(bytes, int(sizeof(bytes)));
    rules.writemodewelcome(nullptr, p, true);
    messagereader m(std::vector<uint8_t>(bytes, bytes + p.len));
    const int expected[] = {msg_flagsetup, 0, 4, 2, 0, -1, -1, 0, 0, 2, -1, -1, 0, 1, 1608, 320, 48};
    for(int v : expected)
        EXPECT_EQ(m.i(), v);
    EXPECT_TRUE(m.atend());
}
