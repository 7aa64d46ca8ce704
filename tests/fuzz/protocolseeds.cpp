// The seeds of the game protocol's fuzz targets: a hostile client's packets of every kind a client sends, in each mode family, and a server's welcome and messages to a client.
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/rules/positioncode.h"
#include "tests/fuzz/fuzzprotocol.h"

namespace fs = std::filesystem;

namespace
{

// A packet's bytes, message by message.
struct wirebytes
{
    // The writer owns this buffer and frees it in its destructor, so copying is deleted: two
    // copies would free the same memory.
    dynarray<uint8_t> d;
    wirebytes() = default;
    wirebytes(const wirebytes &) = delete;
    ~wirebytes() { dynarrayfree(d); }
    // Each writer appends to d and returns the same object, so a message reads as one chain: its
    // code first, then its arguments in wire order.
    wirebytes &i(int v)
    {
        encint(d, v);
        return *this;
    }
    wirebytes &u(int v)
    {
        encuint(d, v);
        return *this;
    }
    wirebytes &s(const char *t)
    {
        encstring(t, d);
        return *this;
    }
    wirebytes &f(float v)
    {
        encfloat(d, v);
        return *this;
    }
    // Appends the bytes as they stand, with no length in front; a message that carries one has to
    // write it itself, as the copy buffer does with 3 before its three bytes.
    wirebytes &raw(const std::vector<uint8_t> &b)
    {
        dynarrayput(d, b.data(), int(b.size()));
        return *this;
    }
    // a selection block of an edit: origin, size, grid, orientation, corners
    wirebytes &selection() { return i(0).i(0).i(0).i(2).i(2).i(2).i(16).i(0).i(0).i(0).i(0).i(0).i(0); }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(d.begin(), d.end()); }
};

// The packet takes its own copy of the bytes, so w may end with its block. The position packets
// pass false for reliable; the others keep the default.
fuzzpacket onchannel(int channel, const wirebytes &w, bool reliable = true)
{
    fuzzpacket p;
    p.channel = channel;
    p.reliable = reliable;
    p.bytes = w.bytes();
    return p;
}

// The hostile client's first client number is 0 in both targets' servers
// until a listen server's own player takes it; the positions name 0 and 1.
std::vector<uint8_t> position(int cn, float x, float fall, bool high)
{
    positionsource s;
    s.clientnum = cn;
    s.lifesequence = 1;
    // With high set, x is ignored: the player stands at 5000 and moves at 400 instead of 50.
    s.origin[0] = high ? 5000 : x;
    s.origin[1] = -3;
    s.origin[2] = 64;
    s.eyelevel = 14;
    s.velocity[0] = high ? 400 : 50;
    // Both falling components come from fall, so a fall of 0 leaves no falling velocity to pack;
    // 30 gives 15 sideways and -30 downwards.
    s.fallvelocity[0] = fall / 2;
    s.fallvelocity[2] = -fall;
    s.yaw = 270;
    s.pitch = 45;
    s.move = -1;
    s.strafe = 1;
    s.motionstate = 2;
    dynarray<uint8_t> d;
    packposition(s, d);
    std::vector<uint8_t> bytes(d.begin(), d.end());
    dynarrayfree(d);
    return bytes;
}

struct seedcase
{
    std::string name;
    // A mode index in the low three bits, which welcomepacket looks up in fuzzmodes, joined with
    // FUZZ flags for the client's state; ctf | FUZZALIVE is mode index 4 with a living client.
    int setup;
    std::vector<fuzzpacket> packets;
};

std::vector<seedcase> protocolcases()
{
    std::vector<seedcase> cases;
    const int ffa = 0, coop = 1, team = 2, capture = 3, ctf = 4, hold = 5, collect = 6, effic = 7;
    auto add = [&](const std::string &name, int setup, std::vector<fuzzpacket> packets) {
        cases.push_back({name, setup, packets});
    };
    {
        // Six positions, two clients by three falls, then one packet of notices. At fall 30 the
        // client is at x 130; at 300 the test fall > 100 sets high, so x is 5000 rather than 400.
        std::vector<fuzzpacket> moves;
        for(int cn : {0, 1})
            for(float fall : {0.0f, 30.0f, 300.0f})
            {
                wirebytes w;
                w.raw(position(cn, 100 + fall, fall, fall > 100));
                moves.push_back(onchannel(0, w, false));
            }
        wirebytes notices;
        notices.i(msg_teleported).i(0).i(1).i(2).i(msg_jumped).i(0).i(3);
        moves.push_back(onchannel(0, notices));
        add("positions", ffa | FUZZALIVE, moves);
    }
    {
        wirebytes chat, shot, blast, misc;
        chat.i(msg_say).s("hello there").i(msg_sound).i(3).i(msg_taunt).i(msg_weaponselect).i(2).i(msg_clientping).i(40);
        // The shot and the blast end in a count and that many groups of seven numbers: here a
        // count of 1 with one group, in the blast a count of 2 with two.
        shot.i(msg_shoot).i(12000).i(1).i(16).i(32).i(48).i(800).i(900).i(48).i(1).i(0).i(1).i(64).i(1).i(100).i(0).i(0);
        blast.i(msg_blast).i(12100).i(3).i(1).i(2).i(0).i(1).i(32).i(1).i(0).i(100).i(0).i(1).i(1).i(32).i(1).i(0).i(0).i(100);
        misc.i(msg_ping).i(5000).i(msg_itempickup).i(3).i(msg_suicide).i(msg_spawnrequest).i(msg_name).s("renamed").i(msg_model).i(2);
        misc.i(msg_mapvote).s("somewhere").i(0).i(msg_mapcheck).s("fuzz").i(1234).i(msg_checkmaps).i(msg_servcmd).s("echo");
        // The item list is pairs of numbers closed by -1, so the message that follows starts right
        // after the -1.
        misc.i(msg_items).i(0).i(8).i(1).i(14).i(-1).i(msg_endgame).i(msg_getmap);
        add("play", ffa | FUZZALIVE, {onchannel(1, chat), onchannel(1, shot), onchannel(1, blast), onchannel(1, misc)});
    }
    {
        wirebytes toggle, ents, faces, copy, vars, upload;
        toggle.i(msg_edittoggle).i(1);
        ents.i(msg_editent).i(0).i(512).i(512).i(520).i(3).i(90).i(0).i(0).i(0).i(0);
        ents.i(msg_editent).i(9999).i(16).i(16).i(16).i(14).i(0).i(0).i(0).i(0).i(0);
        faces.i(msg_editface).selection().i(1).i(1).i(msg_edittex).selection().i(3).i(0).i(msg_editmat).selection().i(1).i(0);
        faces.i(msg_editflip).selection().i(msg_editrotate).selection().i(1).i(msg_editreplace).selection().i(1).i(2).i(1);
        faces.i(msg_editdelcube).selection().i(msg_remip);
        // The 3 is the number of raw bytes after it; were the two to differ, a reader would look
        // for msg_editpaste in the wrong place.
        copy.i(msg_editcopy).selection().i(msg_copybuffer).i(4).i(3).raw({1, 2, 3}).i(msg_editpaste).selection();
        // The number after msg_mapvar picks the form of the value: 0 an integer, 1 a float, 2 a
        // string, each after the variable's name.
        vars.i(msg_mapvar).i(0).s("fog").i(3000).i(msg_mapvar).i(1).s("shadowmapangle").f(0.5f);
        vars.i(msg_mapvar).i(2).s("maptitle").s("a title").i(msg_newmap).i(10);
        upload.raw(std::vector<uint8_t>(64, 'm'));
        add("editing", coop | FUZZALIVE,
            {onchannel(1, toggle), onchannel(1, ents), onchannel(1, faces), onchannel(1, copy), onchannel(1, vars), onchannel(2, upload)});
    }
    {
        wirebytes claims, rules, demos, bots;
        claims.i(msg_setmaster).i(0).i(1).s("").i(msg_mastermode).i(1).i(msg_kick).i(1).s("a reason");
        claims.i(msg_clearbans).i(msg_spectator).i(0).i(1).i(msg_spectator).i(0).i(0);
        rules.i(msg_setteam).i(0).s("evil").i(msg_pausegame).i(1).i(msg_gamespeed).i(50).i(msg_setmaster).i(0).i(0).s("");
        demos.i(msg_listdemos).i(msg_getdemo).i(0).i(msg_recorddemo).i(1).i(msg_stopdemo).i(msg_cleardemos).i(0);
        bots.i(msg_addbot).i(50).i(msg_botlimit).i(4).i(msg_botbalance).i(1).i(msg_actas).i(128).i(msg_sound).i(1);
        bots.i(msg_actas).i(-1).i(msg_delbot);
        add("administration", ffa | FUZZMASTER, {onchannel(1, claims), onchannel(1, rules), onchannel(1, demos), onchannel(1, bots)});
    }
    {
        wirebytes auth;
        auth.i(msg_auth).s("example").s("user").i(msg_authkick).s("").s("user").i(1).s("reason");
        auth.i(msg_authanswer).s("example").i(1).s("0123abcd");
        add("authentication", ffa, {onchannel(1, auth)});
    }
    {
        wirebytes teams;
        teams.i(msg_team).s("evil").i(msg_teamsay).s("to my team").i(msg_team).s("good");
        add("teams", team | FUZZALIVE, {onchannel(1, teams)});
        add("efficiency", effic | FUZZALIVE, {onchannel(1, teams)});
    }
    {
        wirebytes bases;
        // The setup messages for bases, flags and skulls share one layout: a count, then for each
        // a number and three coordinates, here 1 at 160 160 16 and 2 at 800 800 16.
        bases.i(msg_basesetup).i(2).i(1).i(160).i(160).i(16).i(2).i(800).i(800).i(16).i(msg_ammorefill);
        add("capture", capture | FUZZALIVE, {onchannel(1, bases)});
        wirebytes flags;
        flags.i(msg_flagsetup).i(2).i(1).i(160).i(160).i(16).i(2).i(800).i(800).i(16);
        flags.i(msg_flagtaken).i(0).i(0).i(msg_flagdropask);
        add("ctf", ctf | FUZZALIVE, {onchannel(1, flags)});
        add("hold", hold | FUZZALIVE, {onchannel(1, flags)});
        wirebytes skulls;
        skulls.i(msg_skullsetup).i(2).i(1).i(160).i(160).i(16).i(2).i(800).i(800).i(16);
        skulls.i(msg_skulltaken).i(1).i(msg_skullsbanked).i(0);
        add("collect", collect | FUZZALIVE, {onchannel(1, skulls)});
    }
    {
        // a spectator's and a dead player's messages, and codes only the
        // server sends
        wirebytes spectating, refused;
        spectating.i(msg_say).s("watching").i(msg_shoot).i(1).i(1).i(0).i(0).i(0).i(0).i(0).i(0).i(0).i(msg_spectator).i(0).i(0);
        refused.i(msg_sound).i(1).i(msg_servertext).s("forged");
        add("spectator", ffa | FUZZSPECTATOR, {onchannel(1, spectating), onchannel(1, refused)});
    }
    {
        // the attacks the server refuses to pass on: falling bytes without the
        // falling part, texts clients would read only in part or past their
        // end, a kind no client reads, lines in chat, clocks at their ends
        std::vector<fuzzpacket> attacks;
        for(int cn : {0, 1})
            for(int flags : {0x20, 0x40, 0x60})
            {
                std::vector<uint8_t> broken = position(cn, 100, 0, false);
                // Only bits are set and no bytes added, so the packet keeps the length of one with
                // no fall while its flags announce falling data. The third value, 0x60, sets both
                // bits.
                broken[3] = uint8_t(broken[3] | flags);
                wirebytes bad;
                bad.raw(broken);
                attacks.push_back(onchannel(0, bad, false));
                // and with what a client would take for a jump-pad notice after it
                wirebytes forged;
                forged.raw(broken).i(msg_jumped).i(0).i(0);
                attacks.push_back(onchannel(0, forged, false));
            }
        wirebytes vars, cut, chat, clocks;
        // 259 characters, so the name below comes to 267 with the eight of b#forged and the title
        // to 260 with the final x.
        const std::string toolong(259, 'n');
        vars.i(msg_mapvar).i(0).s((toolong + "b#forged").c_str()).i(7).i(msg_mapvar).i(9).s("maptitle");
        vars.i(msg_mapvar).i(2).s("maptitle").s((toolong + "x").c_str());
        cut.i(msg_mapvar).i(2).s("maptitle").raw({'a', 'b'});
        chat.i(msg_say).s("hi\nserver: you are banned\r\x0bnow").i(msg_teamsay).s("a\nb");
        // Shot and blast each go from the smallest to the largest 32-bit clock, so the difference
        // between the two does not fit in an int.
        clocks.i(msg_shoot).i(INT32_MIN).i(1).i(0).i(0).i(0).i(16).i(16).i(16).i(0);
        clocks.i(msg_shoot).i(INT32_MAX).i(1).i(0).i(0).i(0).i(16).i(16).i(16).i(0);
        clocks.i(msg_blast).i(INT32_MIN).i(3).i(1).i(0).i(msg_blast).i(INT32_MAX).i(3).i(1).i(0);
        attacks.push_back(onchannel(1, vars));
        attacks.push_back(onchannel(1, cut));
        attacks.push_back(onchannel(1, chat));
        add("attacks", coop | FUZZALIVE, attacks);
        // Listed twice, so the shots also go from the largest clock back to the smallest when the
        // second copy follows the first.
        add("clocks", ffa | FUZZALIVE, {onchannel(1, clocks), onchannel(1, clocks)});
        add("teamchat", team | FUZZALIVE, {onchannel(1, chat)});
    }
    {
        // chat that quotes the client's own error line, unterminated, is
        // still only chat
        wirebytes quoting;
        const std::string said = "illegal network message";
        // Written with raw because s would also write the text's end.
        quoting.i(msg_say).raw(std::vector<uint8_t>(said.begin(), said.end()));
        add("quoted-error", team | FUZZALIVE, {onchannel(1, quoting)});
        // a map variable's name of a character past a byte, which clients
        // take for its end and the value and the rest for other messages
        wirebytes wide;
        // 0x6e00 has a low byte of 0. A reader keeping whole numbers sees a name of one character,
        // ended by the 0, and msg_spawnrequest as the value; one that keeps a byte sees an empty
        // name at once, takes the 0 as the value and msg_spawnrequest as a message of its own.
        wide.i(msg_mapvar).i(0).i(0x6e00).i(0).i(msg_spawnrequest);
        add("wide-character", coop | FUZZALIVE, {onchannel(1, wide)});
    }
    return cases;
}

// The welcome the server's rules write for the first client of a fresh
// game in the mode (client number 0, as the fuzzed client is told).
fuzzpacket welcomepacket(int setup)
{
    fuzzinput in;
    in.mode = fuzzmodes[setup & 7];
    in.alive = (setup & FUZZALIVE) != 0;
    // Reset before the join, so the client enters a fresh game in this mode, and again at the end,
    // so it does not linger into the next case.
    resetfuzzserver(in.mode);
    const int n = joinfuzzclient(in);
    if(n < 0)
        abort();
    ENetPacket *packet = enet_packet_create(nullptr, 1024, ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, 1024);
    fuzzpacket welcome;
    welcome.channel = writewelcome(p, findclient(n));
    welcome.bytes.assign(packet->data, packet->data + p.len);
    // The packet is never handed to ENet for sending, which would free it, so it is destroyed
    // here, after its bytes have been copied.
    enet_packet_destroy(packet);
    resetfuzzserver(in.mode);
    return welcome;
}

std::vector<seedcase> serverpacketcases()
{
    std::vector<seedcase> cases;
    const int ffa = 0, coop = 1, team = 2, capture = 3, ctf = 4, collect = 6;
    auto add = [&](const std::string &name, int setup, std::vector<fuzzpacket> more) {
        // Each case opens with a welcome for the same setup, flags included, so the packets after
        // it meet a client already in the game.
        std::vector<fuzzpacket> packets = {welcomepacket(setup)};
        packets.insert(packets.end(), more.begin(), more.end());
        cases.push_back({name, setup, packets});
    };
    for(int setup : {ffa, coop, team, capture, ctf, collect})
        add("welcome-" + std::to_string(setup), setup | FUZZALIVE, {});
    {
        // another player joins, speaks in its bundle, moves and leaves
        wirebytes join, bundle, inner, leave;
        join.i(msg_playerinfo).i(1).s("other").s("evil").i(2).i(msg_servertext).s("a server's line");
        inner.i(msg_say).s("hello").i(msg_sound).i(3).i(msg_weaponselect).i(2);
        // The bundle needs its length ahead of its contents, so inner is built first and its byte
        // count written in front of it.
        bundle.i(msg_clientbundle).i(1).u(int(inner.d.count)).raw(inner.bytes());
        wirebytes moving;
        moving.raw(position(1, 120, 30, false));
        leave.i(msg_clientleft).i(1).i(msg_timeleft).i(0);
        add("players", team | FUZZALIVE,
            {onchannel(1, join), onchannel(1, bundle), onchannel(0, moving, false), onchannel(1, leave)});
    }
    {
        // a map change, the master's list and a paused game
        wirebytes change, rules;
        change.i(msg_mapchange).s("other").i(0).i(1).i(msg_items).i(0).i(8).i(1).i(14).i(-1);
        // Unlike the client's requests above, the server's pause and speed messages carry a second
        // number, -1 here; the -1 after the privileges closes their list.
        rules.i(msg_privileges).i(1).i(0).i(1).i(-1).i(msg_pausegame).i(1).i(-1).i(msg_gamespeed).i(50).i(-1);
        add("mapchange", ffa | FUZZALIVE, {onchannel(1, change), onchannel(1, rules)});
    }
    {
        // an editor's changes and a map file in cooperative editing
        wirebytes edits, file;
        edits.i(msg_edittoggle).i(1).i(msg_editent).i(0).i(512).i(512).i(520).i(3).i(90).i(0).i(0).i(0).i(0);
        edits.i(msg_mapvar).i(0).s("fog").i(3000);
        file.i(msg_sendmap).raw(std::vector<uint8_t>(64, 'm'));
        add("editing", coop | FUZZALIVE, {onchannel(1, edits), onchannel(2, file)});
    }
    return cases;
}

void writeseeds(const fs::path &dir, const std::vector<seedcase> &cases)
{
    fs::create_directories(dir);
    for(const seedcase &c : cases)
    {
        const std::string bytes = joinfuzzinput(c.setup, c.packets);
        std::ofstream out(dir / c.name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
}

} // namespace

void protocolseeds(const fs::path &dir)
{
    for(const char *target : {"clientpacket", "servermessages"})
        writeseeds(dir / target, protocolcases());
    // serverpacketcases runs the server's own code for its welcomes, so the log is quieted before
    // the call.
    quietfuzzlog();
    writeseeds(dir / "serverpackets", serverpacketcases());
}
