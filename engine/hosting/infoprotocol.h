// The server's info sockets: reading info requests, handing them to the game rules and sending the replies, and watching the master link.
#pragma once

#include <cstdint>

#include "base/bufferview.h"

// A request is one datagram of up to MAXINFOPACKET bytes on the info port or
// the LAN port; its reply datagrams all leave from the info port to the
// request's sender, each starting with the request's bytes. A sender gets
// at most inforatelimit requests answered per second (0: no limit), so a
// forged source address cannot turn the server into an amplifier. The poll
// never waits. Main thread only.

enum
{
    MAXINFOPACKET = 5000,
    DEFAULTINFORATELIMIT = 10
};

// Answers what waits on the info and LAN sockets and reads the master
// link; from each server frame.
void pollinfosockets();
// Sends the reply's bytes (0..len) through the info socket to the sender of
// the request being answered.
void answerinfo(const bytebuffer &reply);
// Requests answered per second and sender; 0 lifts the limit.
void setinforatelimit(int perSecond);
