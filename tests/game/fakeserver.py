#!/usr/bin/python3
# A scripted game server outside the program: it answers the client's connection with its own encoder of the game protocol, checks the client's replies, then sends it random and mutated packets.
import os
import random
import sys
import time

import enet

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wirereader import WireReader  # noqa: E402


def i(value):
    if -127 < value < 128:
        return bytes([value & 0xFF])
    if -0x8000 <= value < 0x8000:
        return bytes([0x80]) + (value & 0xFFFF).to_bytes(2, "little")
    return bytes([0x81]) + (value & 0xFFFFFFFF).to_bytes(4, "little")


def u(value):
    """An unsigned int: 7 bits a byte, lowest first, bit 7 "more", the
    fourth byte carrying 8 bits."""
    value &= 0x1FFFFFFF
    out = bytearray()
    for _ in range(3):
        if value < 0x80:
            out.append(value)
            return bytes(out)
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value & 0xFF)
    return bytes(out)


def s(text):
    return b"".join(i(c if c < 128 else c - 256) for c in text.encode("latin-1")) + b"\0"


# Message codes of the game protocol.
CONNECT, SERVERINFO, PLAYERINFO, POSITION, SAY = 0, 1, 3, 4, 5
SPAWNLOADOUT, SPAWNED, MAPCHANGE, PING, PONG, CLIENTPING, TIMELEFT = 17, 18, 22, 30, 31, 32, 33
ITEMS, EDITTOGGLE, CLIENTBUNDLE, ACTAS, MAPCHECK, NAME, MODEL = 36, 38, 85, 96, 99, 101, 102
SERVERTEXT, TEAMSCORES, SENDMAP, DEMOPACKET = 35, 24, 52, 111

MYCN = 3


def state(lifesequence):
    return b"".join(i(v) for v in (lifesequence, 100, 100, 25, 0, 6, 0, 0, 0, 0, 1, 40))


def serverinfo(password):
    return i(SERVERINFO) + i(MYCN) + i(259) + i(1234) + i(password) + s("fake server") + s("")


def readclientmessages(data):
    """The client's messages of one update packet, as (code, values)."""
    r = WireReader(data)
    found = []
    while not r.atend() and not r.overread:
        code = r.int()
        if code == CONNECT:
            found.append((code, [r.string(), r.int(), r.string(), r.string(), r.string()]))
        elif code == MAPCHECK:
            found.append((code, [r.string(), r.int()]))
        elif code == ITEMS:
            pairs = []
            while not r.overread:
                index = r.int()
                if index < 0:
                    break
                pairs.append((index, r.int()))
            found.append((code, pairs))
        elif code in (PING, CLIENTPING, ACTAS, EDITTOGGLE, MODEL):
            found.append((code, [r.int()]))
        elif code == SPAWNED:
            found.append((code, [r.int(), r.int()]))
        elif code in (SAY, NAME):
            found.append((code, [r.string()]))
        else:
            found.append((code, None))
            break
    return found


class Session:
    def __init__(self, host):
        self.host = host
        self.peer = None
        self.deadline = time.time() + 60

    def waitconnect(self):
        while time.time() < self.deadline:
            event = self.host.service(20)
            if event.type == enet.EVENT_TYPE_CONNECT:
                self.peer = event.peer
                return True
        return False

    def send(self, data, channel=1, reliable=True):
        self.peer.send(channel, enet.Packet(data, enet.PACKET_FLAG_RELIABLE if reliable else 0))

    def wait(self, wanted, seconds=10):
        """Messages until one of the wanted code arrives; None when the
        client left or the time ran out."""
        end = min(self.deadline, time.time() + seconds)
        while time.time() < end:
            event = self.host.service(20)
            if event.type == enet.EVENT_TYPE_DISCONNECT:
                return None
            if event.type == enet.EVENT_TYPE_RECEIVE and event.channelID == 1:
                for code, values in readclientmessages(event.packet.data):
                    if code == wanted:
                        return values
        return None

    def waitdisconnect(self, seconds=10):
        end = min(self.deadline, time.time() + seconds)
        while time.time() < end:
            if self.host.service(20).type == enet.EVENT_TYPE_DISCONNECT:
                return True
        return False


def fail(text):
    print("failed: " + text, flush=True)
    sys.exit(1)


def handshake(session, first):
    session.send(serverinfo(1 if first else 0))
    values = session.wait(CONNECT)
    if values is None:
        fail("no connect message")
    name, model, hashtext, domain, user = values
    kind = "hash48" if len(hashtext) == 48 and all(c in "0123456789abcdef" for c in hashtext) else ("nohash" if hashtext == "" else "badhash")
    key = "nokey" if domain == "" and user == "" else "key"
    print("connect %s %s %s" % (name, kind, key), flush=True)


def firstsession(session):
    handshake(session, True)
    welcome = i(MAPCHANGE) + s("") + i(1) + i(0) + i(TIMELEFT) + i(300) + i(SPAWNLOADOUT) + i(MYCN) + state(3)
    session.send(welcome)
    values = session.wait(SPAWNED)
    if values is None:
        fail("no msg_spawned")
    print("spawned %d %d" % (values[0], values[1]), flush=True)
    ping = session.wait(PING)
    if ping is None:
        fail("no msg_ping")
    session.send(i(PONG) + i(ping[0]), reliable=False)
    if session.wait(CLIENTPING) is None:
        fail("no msg_clientping")
    print("pingpong ok", flush=True)
    said = i(SAY) + s("hi there")
    session.send(i(PLAYERINFO) + i(7) + s("alice") + s("good") + i(0) + i(CLIENTBUNDLE) + i(7) + u(len(said)) + said)
    # a code the client never receives, at top level: it must leave
    session.send(i(POSITION) + i(0))
    if not session.waitdisconnect():
        fail("an illegal message did not disconnect")
    print("illegal disconnects", flush=True)


def samples():
    said = i(SAY) + s("x")
    return [
        serverinfo(0),
        i(MAPCHANGE) + s("base/x") + i(1) + i(1),
        i(SPAWNLOADOUT) + i(MYCN) + state(5),
        i(PLAYERINFO) + i(9) + s("bob") + s("evil") + i(2),
        i(CLIENTBUNDLE) + i(9) + u(len(said)) + said,
        i(ITEMS) + i(0) + i(8) + i(-1),
        i(TEAMSCORES) + s("good") + i(5) + s(""),
        i(SERVERTEXT) + s("server says"),
        i(TIMELEFT) + i(60),
        i(DEMOPACKET) + i(92) + i(500) + i(-1),
        i(37) + i(9) + i(0) + i(1) + i(0) + i(0) + state(2) + i(-1),
        i(58) + i(1) + i(9) + i(1) + i(-1),
        i(59) + i(9) + i(1),
        i(40) + b"".join(i(v) for v in (0, 0, 0, 1, 1, 1, 16, 0, 0, 0, 0, 0, 0, 1, 0)),
        i(54) + i(0) + s("fog") + i(100),
        i(53) + i(9) + i(100) + i(4) + b"\x01\x02\x03\x04",
    ]


def fuzzsession(session, rng, budget):
    handshake(session, False)
    pool = samples()
    sent = 0
    while sent < budget and time.time() < session.deadline:
        kind = rng.randrange(8)
        if kind == 0:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 48)))
        else:
            # well-formed messages with a few bytes changed after the first
            # code, so that most packets get past it into the fields
            data = bytearray(b"".join(rng.choice(pool) for _ in range(rng.randrange(1, 4))))
            for _ in range(rng.randrange(4)):
                if len(data) > 1:
                    data[rng.randrange(1, len(data))] = rng.randrange(256)
            if rng.randrange(3) == 0:
                data = data[: rng.randrange(1, len(data) + 1)]
            data = bytes(data)
        channel = rng.choice((0, 1, 1, 1, 1, 1, 1, 2))
        session.send(data, channel, reliable=rng.randrange(2) == 0)
        sent += 1
        event = session.host.service(2)
        if event.type == enet.EVENT_TYPE_DISCONNECT:
            return sent
    session.peer.disconnect(0)
    session.waitdisconnect(5)
    return sent


def main():
    port = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]))
    host = enet.Host(enet.Address(b"127.0.0.1", port), 4, 3, 0, 0)
    session = Session(host)
    print("ready", flush=True)
    if not session.waitconnect():
        fail("the client never connected")
    firstsession(session)
    total = 0
    rounds = 0
    while total < 1500 and rounds < 150:
        rounds += 1
        if not session.waitconnect():
            fail("the client did not come back")
        total += fuzzsession(session, rng, 1500 - total)
    print("fuzz done %d packets in %d connections" % (total, rounds), flush=True)


main()
