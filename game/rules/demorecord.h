// Demos on the game server: recording the broadcasts of a match, the list of recorded demos, sending and clearing them, and playing a demo file back.
#pragma once

#include <cstdint>
#include <ctime>

#include "base/dynarray.h"

// A recording is a gzip stream (level 9) over an anonymous temporary file:
// the 16 bytes "KELVORANDIX_DEMO", int32 version 1, int32 protocol 259, then
// records {int32 map time, int32 channel, int32 length, bytes}, all
// little-endian; the first record is a welcome packet for no particular
// client. A finished recording becomes an entry of demolist (oldest first,
// numbered from 1 for the clients) holding the whole compressed file; the
// list lasts across maps. Playback reads a ".dmo" file named after the map in
// the demo mode and sends each record behind msg_demopacket at its time.
// Main thread only.

class bytestream;
struct clientrecord;

enum
{
    DEMOVERSION = 1,
    DEMOHEADERSIZE = 24,
    // the largest packet the server sends: a file of 16 MiB and its header
    MAXDEMOCHUNK = (1 << 24) + 16
};

extern const char demomagic[16];

// Script variables, not persistent.
extern int32_t maxdemos;    // entries kept in demolist, 0..25
extern int32_t maxdemosize; // megabytes of one compressed recording, 0..64

struct demoentry
{
    char info[260];
    uint8_t *data; // owned
    int32_t length;
};
extern dynarray<demoentry> demolist;

// The gzip writer of the demo being recorded, null when none.
extern bytestream *demorecord;
// A recording was asked for the next match.
extern bool demonextmatch;

// ---- recording --------------------------------------------------------------------------

// At a map change when demonextmatch was set: nothing in an invalid, edit or
// local-only mode; every client hears of a recording that cannot start.
void startdemorecord();
// One broadcast packet's bytes as a record of the demo being recorded; the
// recording finishes once its compressed size reaches the limit.
void demoappend(int channel, const uint8_t *data, int length);
// Ends the recording: kept in demolist when both limits are above 0, else
// dropped. Nothing when not recording.
void finishdemorecord();
// In a demo mode ends the playback, otherwise finishes the recording.
void haltdemo();

// ---- the demo list ---------------------------------------------------------------------

// Frees the oldest entries until count + room <= maxdemos.
void trimdemos(int room);
// "%s: %s, %s, %.2f%s": the end time as ctime gives it without trailing
// white space, the mode's name, the map, and the size in kB, or MB above 2^20
// bytes.
void writedemoinfo(char *info, int size, time_t when, int32_t mode, const char *map, int64_t bytes);
void senddemolist(int n);
// d 0 the newest, else 1..count; nothing while a download to the record is
// still queued or for another d.
void senddemo(clientrecord *record, int d);
// d 0 every entry, else entry d; other d change nothing.
void removedemos(int d);
// Frees every entry (server shutdown, tests).
void cleardemolist();

// ---- playback --------------------------------------------------------------------------

// The demo file being played, null when none; the playback clock and the time
// of the next record.
extern bytestream *demoplayback;
extern int32_t demomillis;
extern int32_t nextdemotime;

void startdemoplayback();
// From the server tick in a demo mode: sends the records that are due.
void demoplaybackstep();
// Nothing when not playing; else every client is given its own number back
// and a fresh welcome packet.
void enddemoplayback();
