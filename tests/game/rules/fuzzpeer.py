#!/usr/bin/python3
# A hostile game client from outside the program: joins over ENet, then sends seeded random and mutated packets, joining again each time it is dropped; bounded in count and time. Reports what it did as JSON.
import json
import random
import sys
import time

import enet


def writeint(value):
    if -127 < value < 128:
        return bytes([value & 0xFF])
    if -0x8000 <= value < 0x8000:
        return bytes([0x80]) + (value & 0xFFFF).to_bytes(2, "little")
    return bytes([0x81]) + (value & 0xFFFFFFFF).to_bytes(4, "little")


def writestring(text):
    return b"".join(writeint(c if c < 128 else c - 256) for c in text.encode("latin-1")) + b"\0"


def ints(*values):
    return b"".join(writeint(v) for v in values)


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randrange(1, 5)):
        at = rng.randrange(len(data) + 1)
        kind = rng.randrange(3)
        if kind == 0 and at < len(data):
            data[at] = rng.randrange(256)
        elif kind == 1:
            data.insert(at, rng.randrange(256))
        else:
            del data[at:]
    return bytes(data)


def main():
    port = int(sys.argv[1])
    count = int(sys.argv[2])
    seconds = float(sys.argv[3])
    rng = random.Random(int(sys.argv[4]))
    # codes by their numbers in the protocol table: say 5, shoot 8, blast 9,
    # items 36, mapvote 23
    seeds = [
        ints(5) + writestring("hello"),
        ints(8, 100, 1, 0, 0, 0, 16, 16, 16, 2, 0, 0, 16, 3, 0, 0, 100, 1, 0, 0, 16, 3, 0, 100, 0),
        ints(9, 100, 3, 5, 1, 0, 0, 16, 1, 0, 0, 0),
        ints(36, 0, 8, 1, 9, -1),
        ints(23) + writestring("dust") + ints(0),
    ]
    host = enet.Host(None, 1, 3, 0, 0)
    deadline = time.monotonic() + seconds
    sent = 0
    joins = 0
    drops = 0
    peer = None
    joined = False
    while sent < count and time.monotonic() < deadline:
        if peer is None:
            peer = host.connect(enet.Address(b"127.0.0.1", port), 3, 0)
            joined = False
        event = host.service(1)
        while event.type != enet.EVENT_TYPE_NONE:
            if event.type == enet.EVENT_TYPE_DISCONNECT:
                drops += 1
                peer = None
                joined = False
                break
            if event.type == enet.EVENT_TYPE_RECEIVE and event.channelID == 1 and not joined:
                first = event.packet.data[:1]
                if first == b"\x01":
                    connect = ints(0) + writestring("outsider") + ints(2) + writestring("") * 3
                    peer.send(1, enet.Packet(connect, enet.PACKET_FLAG_RELIABLE))
                elif first == b"\x02":
                    joined = True
                    joins += 1
            event = host.service(0)
        if peer is None or not joined:
            continue
        if rng.randrange(4) == 0:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(64)))
        else:
            data = mutate(rng, rng.choice(seeds))
        flags = enet.PACKET_FLAG_RELIABLE if rng.randrange(4) else enet.PACKET_FLAG_UNSEQUENCED
        peer.send(rng.randrange(3), enet.Packet(data, flags))
        sent += 1
    if peer is not None:
        peer.disconnect(0)
        for _ in range(20):
            if host.service(5).type == enet.EVENT_TYPE_DISCONNECT:
                break
    print(json.dumps({"sent": sent, "joins": joins, "drops": drops}, separators=(",", ":")))


main()
