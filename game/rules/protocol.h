// The game protocol that clients and servers speak: channels, message codes, their sizes and the codes clients may not send.
#pragma once

#include <cstdint>

// A packet on channel 1 is a run of messages, each its code followed by its
// fields in the wire coding, with no length or terminator of its own: a reader
// must know every message's fields to find the next one. Channel 0 carries
// positions and the teleport and jump-pad notices, channel 2 whole files.
// The tables here are the one description both programs build and parse by.

enum
{
    PROTOCOL_VERSION = 259,
    NUMCHANNELS = 3,
    NUMMESSAGES = 112
};

enum
{
    msg_connect = 0, msg_serverinfo, msg_joined, msg_playerinfo, msg_position, msg_say, msg_sound,
    msg_clientleft, msg_shoot, msg_blast, msg_suicide, msg_death, msg_damage, msg_knockback,
    msg_shoteffect, msg_blasteffect, msg_spawnrequest, msg_spawnloadout, msg_spawned, msg_markdead,
    msg_weaponselect, msg_taunt, msg_mapchange, msg_mapvote, msg_teamscores, msg_itemappears,
    msg_itempickup, msg_itemtaken, msg_teleported, msg_jumped, msg_ping, msg_pong, msg_clientping,
    msg_timeleft, msg_endgame, msg_servertext, msg_items, msg_playerstate, msg_edittoggle,
    msg_editent, msg_editface, msg_edittex, msg_editmat, msg_editflip, msg_editcopy, msg_editpaste,
    msg_editrotate, msg_editreplace, msg_editdelcube, msg_remip, msg_newmap, msg_getmap,
    msg_sendmap, msg_copybuffer, msg_mapvar, msg_mastermode, msg_kick, msg_clearbans,
    msg_privileges, msg_spectator, msg_setmaster, msg_setteam, msg_basesetup, msg_basestate,
    msg_basepoints, msg_ammorefill, msg_baseheal, msg_itemsoon, msg_listdemos, msg_demolist,
    msg_getdemo, msg_demofile, msg_demoplayback, msg_recorddemo, msg_stopdemo, msg_cleardemos,
    msg_flagtaken, msg_flagreturned, msg_flagreset, msg_flaghidden, msg_flagdropask,
    msg_flagdropped, msg_flagscored, msg_flagsetup, msg_teamsay, msg_clientbundle, msg_auth,
    msg_authkick, msg_authchallenge, msg_authanswer, msg_requestauth, msg_pausegame,
    msg_gamespeed, msg_addbot, msg_delbot, msg_botinfo, msg_actas, msg_botlimit, msg_botbalance,
    msg_mapcheck, msg_checkmaps, msg_name, msg_model, msg_team, msg_skullsetup, msg_skulltaken,
    msg_skullsexpired, msg_skullsdropped, msg_skullsbanked, msg_skullsstolen, msg_servcmd,
    msg_demopacket
};
static_assert(msg_demopacket == NUMMESSAGES - 1, "112 message codes");

// Who sends a message: a client to the server, the server at top level, or
// the server passing a client's message on inside msg_clientbundle.
enum
{
    MSGDIR_CLIENT = 1,
    MSGDIR_SERVER = 2,
    MSGDIR_BUNDLE = 4
};

enum
{
    MSGCHANNEL_ANY = -1 // msg_demopacket leads replayed packets of every channel
};

struct messagespec
{
    int32_t code;
    const char *name;
    int32_t directions; // MSGDIR_* bits
    int32_t channel;    // 0..2, or MSGCHANNEL_ANY
    const char *fields; // in wire order, ints unless said otherwise
};

// One row per code, in code order.
extern const messagespec messagetable[NUMMESSAGES];

// The size in ints of a message with this code, the code included; 0 for a
// variable size; -1 for the codes without a size (28, 29, 53) and for any
// value outside 0..111.
int messagesizeof(int code);

// The codes a client that is not local may never send, in the order the
// server searches them.
enum
{
    NUMREFUSEDMESSAGES = 40
};
extern const int32_t refusedclientmessages[NUMREFUSEDMESSAGES];
// Whether the code is in that list.
bool clientmaynotsend(int code);
// The edit messages, refused in a mode without the edit bit.
bool iseditmessage(int code);
