# The reader of the game's wire coding that the python3 peers of the tests share.


class WireReader:
    """Values of the wire coding: a signed int is one byte for -126..127,
    else 0x80 and 16 bits, else 0x81 and 32 bits, little endian; a string
    is one such int per character, ending with 0."""

    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.overread = False

    def byte(self):
        if self.pos >= len(self.data):
            self.overread = True
            return 0
        value = self.data[self.pos]
        self.pos += 1
        return value

    def int(self):
        first = self.byte()
        if first == 0x80:
            value = self.byte() | (self.byte() << 8)
            return value - 0x10000 if value >= 0x8000 else value
        if first == 0x81:
            value = 0
            for shift in (0, 8, 16, 24):
                value |= self.byte() << shift
            return value - 0x100000000 if value >= 0x80000000 else value
        return first - 0x100 if first >= 0x80 else first

    def string(self):
        chars = []
        while not self.atend():
            c = self.int()
            if c == 0:
                break
            chars.append(c & 0xFF)
        return bytes(chars).decode("latin-1")

    def atend(self):
        return self.pos >= len(self.data)
