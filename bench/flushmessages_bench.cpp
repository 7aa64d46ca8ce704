// Building one flush's messages (a welcome packet and 64 damage and death broadcasts) with sendmessage's format letters, beside plain encint into a byte buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include <enet/enet.h>

#include "base/wirecode.h"
#include "engine/hosting/clientslots.h"
#include "game/rules/clientrecord.h"
#include "game/rules/joining.h"
#include "game/rules/protocol.h"
#include "game/rules/servergame.h"

// Both benchmarks share these counts, so they write the same amount. One iteration makes 1 + 2 *
// 64 = 129 messages by the count given to the library.
enum
{
    PLAYERS = 8,
    HITS = 64
};

// Eight players on a timed map, as a welcome packet would describe them.
static void setupgame()
{
    // Both benchmarks call this, and the library may run each of them several times to settle its
    // iteration count. Without the guard every call would add 40 more items and eight more players
    // to the global lists.
    static bool done = false;
    if(done)
        return;
    done = true;
    enet_initialize();
    servergamemode = 0;
    copytext(servermapname, "dust");
    maptimelimit = 600000;
    itemsunknown = false;
    for(int i = 0; i < 40; i++)
    {
        // Item kinds cycle through 8 to 18. Indexes 0, 3, 6 up to 39 get false, so 14 of the 40
        // are absent and 26 remain to be written.
        serveritem item = {8 + i % 11, 0, i % 3 != 0};
        dynarrayadd(serveritems, item);
    }
    for(int i = 0; i < PLAYERS; i++)
    {
        clientrecord *r = newclientrecord();
        // The number equals the player's position in the list, so the targets and actors 0 to 7
        // used below name existing players.
        r->number = r->ownernumber = i;
        r->connected = true;
        formattext(r->playername, "player%d", i);
        copytext(r->teamname, "good");
        r->state.frags = i * 3;
        dynarrayadd(clientlist, r);
    }
}

static void BM_flushwithformatletters(benchmark::State &state)
{
    setupgame();
    for(auto _ : state)
    {
        // Destroyed at the end of the welcome step, so each iteration pays for allocating and
        // freeing a packet, which the plain version never does.
        ENetPacket *welcome = enet_packet_create(nullptr, 5000, ENET_PACKET_FLAG_RELIABLE);
        packetbuffer p = makepacketbuffer(welcome, 5000);
        writewelcome(p, nullptr);
        benchmark::DoNotOptimize(p.len);
        enet_packet_destroy(welcome);
        for(int k = 0; k < HITS; k++)
        {
            // Neighbouring players, so the two always differ: k = 7 gives target 7 and actor 0.
            const int target = k % PLAYERS, actor = (k + 1) % PLAYERS;
            // The digit after i has to match the number of integers that follow it, six here and
            // five for the death. These are variadic arguments, so the compiler cannot check that.
            benchmark::DoNotOptimize(sendmessage(-1, 1, "ri6", msg_damage, target, actor, 30 + k, 0, 100 - k));
            benchmark::DoNotOptimize(sendmessage(-1, 1, "ri5", msg_death, target, actor, k, 2 * k));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (1 + 2 * HITS));
}
BENCHMARK(BM_flushwithformatletters);

// The same values written one by one into one plain buffer.
static void BM_flushwithplainencint(benchmark::State &state)
{
    setupgame();
    std::vector<uint8_t> store(16384);
    for(auto _ : state)
    {
        // A new view each iteration starts writing at the front of the same store, so no memory is
        // allocated inside the loop.
        bytebuffer b = makebufferview(store.data(), int(store.size()));
        encint(b, msg_joined);
        encint(b, msg_mapchange);
        encstring(servermapname, b);
        encint(b, servergamemode);
        encint(b, 0);
        encint(b, msg_timeleft);
        // A literal that does not follow maptimelimit, which setupgame sets to 600000.
        encint(b, 600);
        encint(b, msg_items);
        // Absent items are skipped, so each one carries its index. The first pair written is 1 and
        // 9, since item 0 is absent.
        for(int i = 0; i < serveritems.length(); i++)
            if(serveritems[i].spawned)
            {
                encint(b, i);
                encint(b, serveritems[i].type);
            }
        // Ends the list. Indexes start at 0, so -1 cannot be taken for one.
        encint(b, -1);
        encint(b, msg_playerstate);
        for(const clientrecord *r : clientlist)
        {
            const playergamestate &s = r->state;
            // Seventeen integers a player, 136 for all eight. Ammo starts at index 1, so entry 0
            // is not written.
            const int32_t values[17] = {r->number, s.lifestate, s.frags, s.flags, s.quadtime, s.lifesequence, s.health,
                                        s.maxhealth, s.armour, s.armourtype, s.gun, s.ammo[1], s.ammo[2], s.ammo[3],
                                        s.ammo[4], s.ammo[5], s.ammo[6]};
            for(int32_t v : values)
                encint(b, v);
        }
        encint(b, -1);
        for(const clientrecord *r : clientlist)
        {
            encint(b, msg_playerinfo);
            encint(b, r->number);
            encstring(r->playername, b);
            encstring(r->teamname, b);
            encint(b, r->playermodel);
        }
        for(int k = 0; k < HITS; k++)
        {
            const int target = k % PLAYERS, actor = (k + 1) % PLAYERS;
            const int32_t damage[6] = {msg_damage, target, actor, 30 + k, 0, 100 - k};
            const int32_t death[5] = {msg_death, target, actor, k, 2 * k};
            for(int32_t v : damage)
                encint(b, v);
            for(int32_t v : death)
                encint(b, v);
        }
        benchmark::DoNotOptimize(b.len);
    }
    // Uses the same 129 as the other benchmark, so that the two item rates can be compared
    // directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * (1 + 2 * HITS));
}
BENCHMARK(BM_flushwithplainencint);
