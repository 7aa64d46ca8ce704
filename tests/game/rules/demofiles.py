# Writes hand-made demo files, sound and damaged, and reads a recorded demo back, for the demo tests.
import gzip
import struct
import sys

MAGIC = b"KELVORANDIX_DEMO"


def header(version=1, protocol=259, magic=MAGIC):
    return magic + struct.pack("<ii", version, protocol)


def chunk(time, channel, data, length=None):
    return struct.pack("<iii", time, channel, len(data) if length is None else length) + data


def servertext(text):
    # msg_servertext (35), then the text as one byte per character and a 0
    return bytes([35]) + text.encode("latin-1") + b"\0"


def good():
    return (header() + chunk(0, 1, servertext("first")) + chunk(100, 0, b"\x04\x01\x02") +
            chunk(250, 2, b"\x34file") + chunk(250, 1, servertext("second")) + chunk(900, 1, servertext("last")))


def write(path, data):
    with gzip.open(path, "wb", 9) as f:
        f.write(data)


def makefiles(directory):
    stream = good()
    write(directory + "/good.dmo", stream)
    write(directory + "/version2.dmo", header(version=2) + chunk(0, 1, servertext("x")))
    write(directory + "/version0.dmo", header(version=0))
    write(directory + "/protocol258.dmo", header(protocol=258))
    write(directory + "/protocol260.dmo", header(protocol=260))
    write(directory + "/magic.dmo", header(magic=b"KELVORANDIX_DEMX") + chunk(0, 1, servertext("x")))
    with open(directory + "/notgzip.dmo", "wb") as f:
        f.write(header())
    write(directory + "/negative.dmo", header() + chunk(0, 1, servertext("x"), length=-1) + b"\0" * 64)
    write(directory + "/huge.dmo", header() + chunk(0, 1, b"", length=0x7FFFFFFF))
    write(directory + "/channel3.dmo", header() + chunk(0, 3, servertext("x")))
    write(directory + "/channelneg.dmo", header() + chunk(0, -1, servertext("x")))
    write(directory + "/empty.dmo", header())
    for cut in range(len(stream)):
        write("%s/cut%d.dmo" % (directory, cut), stream[:cut])
    raw = open(directory + "/good.dmo", "rb").read()
    for cut in range(len(raw)):
        with open("%s/raw%d.dmo" % (directory, cut), "wb") as f:
            f.write(raw[:cut])
    print(len(stream), len(raw))


def check(path):
    data = gzip.open(path, "rb").read()
    if data[:16] != MAGIC:
        print("bad magic")
        return
    version, protocol = struct.unpack_from("<ii", data, 16)
    pos = 24
    chunks = []
    while pos < len(data):
        if pos + 12 > len(data):
            print("cut header")
            return
        time, channel, length = struct.unpack_from("<iii", data, pos)
        pos += 12
        if length < 0 or pos + length > len(data):
            print("cut chunk")
            return
        chunks.append((time, channel, data[pos:pos + length]))
        pos += length
    print("version %d protocol %d chunks %d" % (version, protocol, len(chunks)))
    first = chunks[0] if chunks else (0, -1, b"")
    print("first %d %d %d" % (first[0], first[1], first[2][0] if first[2] else -1))
    print("recording demo" if any(b"recording demo" in c[2] for c in chunks) else "no announcement")
    for time, channel, payload in chunks:
        if payload[:1] == bytes([95]):
            print("botinfo %d" % channel)
        if b"marker" in payload:
            print("marker %d %d" % (time, channel))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        makefiles(sys.argv[2])
    else:
        check(sys.argv[2])
