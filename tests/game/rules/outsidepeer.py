#!/usr/bin/python3
# A game client from outside the program: joins over ENet and reports, as JSON, the server info and the welcome packet it decoded with its own reader of the wire coding.
import json
import os
import sys

import enet

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from wirereader import WireReader  # noqa: E402


def writeint(value):
    if -127 < value < 128:
        return bytes([value & 0xFF])
    if -0x8000 <= value < 0x8000:
        return bytes([0x80]) + (value & 0xFFFF).to_bytes(2, "little")
    return bytes([0x81]) + (value & 0xFFFFFFFF).to_bytes(4, "little")


def writestring(text):
    return b"".join(writeint(c if c < 128 else c - 256) for c in text.encode("latin-1")) + b"\0"


# Fields of the messages a welcome packet may hold: i an int, s a string,
# L a list ended by -1 or an empty name, read by the functions below.
def readlist(reader, first, rest):
    entries = []
    while not reader.overread:
        head = first(reader)
        if head in (-1, ""):
            break
        entries.append([head] + [f(reader) for f in rest])
    return entries


I = WireReader.int
S = WireReader.string
WELCOME = {
    2: ("joined", lambda r: []),
    22: ("mapchange", lambda r: [S(r), I(r), I(r)]),
    33: ("timeleft", lambda r: [I(r)]),
    36: ("items", lambda r: readlist(r, I, [I])),
    58: ("privileges", lambda r: [I(r), readlist(r, I, [I])]),
    91: ("pausegame", lambda r: [I(r), I(r)]),
    92: ("gamespeed", lambda r: [I(r), I(r)]),
    24: ("teamscores", lambda r: readlist(r, S, [I])),
    61: ("setteam", lambda r: [I(r), S(r), I(r)]),
    59: ("spectator", lambda r: [I(r), I(r)]),
    19: ("markdead", lambda r: [I(r)]),
    17: ("spawnloadout", lambda r: [I(r) for _ in range(13)]),
    37: ("playerstate", lambda r: readlist(r, I, [I] * 16)),
    3: ("playerinfo", lambda r: [I(r), S(r), S(r), I(r)]),
    95: ("botinfo", lambda r: [I(r), I(r), I(r), I(r), I(r), S(r), S(r)]),
}


def decodewelcome(data):
    reader = WireReader(data)
    messages = []
    while not reader.atend():
        code = reader.int()
        if code not in WELCOME:
            messages.append([code, "unexpected"])
            break
        name, fields = WELCOME[code]
        messages.append([code, name, fields(reader)])
        if reader.overread:
            messages.append([code, "overread"])
            break
    return messages


def main():
    port = int(sys.argv[1])
    name = sys.argv[2]
    host = enet.Host(None, 1, 3, 0, 0)
    peer = host.connect(enet.Address(b"127.0.0.1", port), 3, 0)
    report = {}
    sent = False
    for _ in range(2000):
        event = host.service(10)
        if event.type == enet.EVENT_TYPE_DISCONNECT:
            report["disconnected"] = event.data
            break
        if event.type != enet.EVENT_TYPE_RECEIVE or event.channelID != 1:
            continue
        data = event.packet.data
        reader = WireReader(data)
        code = reader.int()
        if code == 1 and "serverinfo" not in report:
            info = {
                "client": reader.int(),
                "protocol": reader.int(),
                "session": reader.int(),
                "password": reader.int(),
                "description": reader.string(),
                "domain": reader.string(),
            }
            info["whole"] = reader.atend() and not reader.overread
            report["serverinfo"] = info
            connect = writeint(0) + writestring(name) + writeint(2) + writestring("") + writestring("") + writestring("")
            peer.send(1, enet.Packet(connect, enet.PACKET_FLAG_RELIABLE))
            host.flush()
            sent = True
        elif code == 2 and sent:
            report["welcome"] = decodewelcome(data)
            break
    peer.disconnect(0)
    for _ in range(20):
        if host.service(10).type == enet.EVENT_TYPE_DISCONNECT:
            break
    print(json.dumps(report, separators=(",", ":")))


main()
