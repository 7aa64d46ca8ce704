#!/usr/bin/python3
# Game clients from outside the program: three join a server over ENet, two vote for the same map and mode, and each reports as JSON the server texts and map changes it heard after its welcome.
import json
import sys

import enet


def readint(data, pos):
    first = data[pos]
    if first == 0x80:
        value = int.from_bytes(data[pos + 1:pos + 3], "little", signed=True)
        return value, pos + 3
    if first == 0x81:
        value = int.from_bytes(data[pos + 1:pos + 5], "little", signed=True)
        return value, pos + 5
    return (first - 0x100 if first >= 0x80 else first), pos + 1


def readstring(data, pos):
    chars = []
    while pos < len(data):
        c, pos = readint(data, pos)
        if c == 0:
            break
        chars.append(c & 0xFF)
    return bytes(chars).decode("latin-1"), pos


def writeint(value):
    if -127 < value < 128:
        return bytes([value & 0xFF])
    if -0x8000 <= value < 0x8000:
        return bytes([0x80]) + (value & 0xFFFF).to_bytes(2, "little")
    return bytes([0x81]) + (value & 0xFFFFFFFF).to_bytes(4, "little")


def writestring(text):
    return b"".join(writeint(c if c < 128 else c - 256) for c in text.encode("latin-1")) + b"\0"


MSG_CONNECT, MSG_SERVERINFO, MSG_JOINED, MSG_MAPCHANGE, MSG_MAPVOTE, MSG_SERVERTEXT = 0, 1, 2, 22, 23, 35


class Player:
    def __init__(self, port, name):
        self.name = name
        self.host = enet.Host(None, 1, 3, 0, 0)
        self.peer = self.host.connect(enet.Address(b"127.0.0.1", port), 3, 0)
        self.welcomed = False
        self.texts = []
        self.mapchanges = []
        self.disconnected = None

    def send(self, data):
        self.peer.send(1, enet.Packet(data, enet.PACKET_FLAG_RELIABLE))
        self.host.flush()

    def serve(self):
        event = self.host.service(2)
        while event.type != enet.EVENT_TYPE_NONE:
            if event.type == enet.EVENT_TYPE_DISCONNECT:
                self.disconnected = event.data
            elif event.type == enet.EVENT_TYPE_RECEIVE and event.channelID == 1:
                self.receive(event.packet.data)
            event = self.host.service(0)

    def receive(self, data):
        code, pos = readint(data, 0)
        if code == MSG_SERVERINFO:
            self.send(writeint(MSG_CONNECT) + writestring(self.name) + writeint(0) + writestring("") * 3)
        elif code == MSG_JOINED:
            self.welcomed = True
        elif not self.welcomed:
            return
        elif code == MSG_SERVERTEXT:
            self.texts.append(readstring(data, pos)[0])
        elif code == MSG_MAPCHANGE:
            name, pos = readstring(data, pos)
            mode, pos = readint(data, pos)
            flag, pos = readint(data, pos)
            self.mapchanges.append([name, mode, flag])


def main():
    port = int(sys.argv[1])
    players = [Player(port, name) for name in ("ann", "ben", "cat")]
    voted = False
    for _ in range(3000):
        for p in players:
            p.serve()
        if any(p.disconnected is not None for p in players):
            break
        if not voted and all(p.welcomed for p in players):
            for p in players[:2]:
                p.send(writeint(MSG_MAPVOTE) + writestring("c") + writeint(11))
            voted = True
        if voted and all(p.mapchanges for p in players):
            break
    report = [{"name": p.name, "texts": p.texts, "mapchanges": p.mapchanges, "disconnected": p.disconnected} for p in players]
    for p in players:
        p.peer.disconnect(0)
        p.host.flush()
    print(json.dumps(report, separators=(",", ":")))


main()
