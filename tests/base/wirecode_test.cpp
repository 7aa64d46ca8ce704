// Wire coding of ints, unsigned ints, floats and texts into every kind of destination, and reading it back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "base/wirecode.h"
#include "tests/support/outsidetool.h"

typedef std::vector<uint8_t> bytes;

// Joins the bytes as two-digit uppercase pairs with one space between them, so {0x80, 0x01}
// becomes "80 01". A count of 0 gives an empty string.
static std::string hex(const uint8_t *p, int n)
{
    std::string s;
    // Room for the longest piece: a space, two digits and the terminating zero.
    char b[4];
    for(int i = 0; i < n; i++)
    {
        snprintf(b, sizeof(b), i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

static std::string hex(const dynarray<uint8_t> &d)
{
    return hex(d.buf, d.count);
}

// Encodes with the writer into all three destinations and checks they agree.
template<class F>
static std::string encodeeverywhere(F write)
{
    // The growing array has no limit to run into, so its bytes serve as the reference for the
    // other two.
    dynarray<uint8_t> d;
    write(d);
    // A coding longer than 64 bytes would raise the view's overwrite flag and fail the check
    // below, so writers passed in here have to stay short.
    uint8_t fixed[64];
    bytebuffer b = makebufferview(fixed, int(sizeof(fixed)));
    write(b);
    // One byte of room with a growth of 8 makes a coding of two or more bytes resize the packet in
    // the middle of the write.
    ENetPacket *packet = enet_packet_create(nullptr, 1, 0);
    packetbuffer p = makepacketbuffer(packet, 8);
    write(p);
    std::string result = hex(d);
    EXPECT_EQ(hex(fixed, b.len), result) << "bytebuffer";
    // Read through p.buf, not through a pointer taken before the write, because growing may move
    // the packet's data.
    EXPECT_EQ(hex(p.buf, p.len), result) << "packetbuffer";
    EXPECT_EQ(b.flags, 0);
    EXPECT_EQ(p.flags, 0);
    enet_packet_destroy(packet);
    dynarrayfree(d);
    return result;
}

// Values from -126 to 127 are their own byte. 0x80 announces a 16-bit and 0x81 a 32-bit
// little-endian value, so -128 and -127, whose own bytes would be those two markers, take the
// three-byte form.
TEST(WireCoding, SignedIntsTakeOneThreeOrFiveBytes)
{
    const struct
    {
        int32_t value;
        const char *coded;
    } cases[] = {
        {0, "00"},
        {127, "7F"},
        {-126, "82"},
        {128, "80 80 00"},
        {-127, "80 81 FF"},
        {-128, "80 80 FF"},
        {32767, "80 FF 7F"},
        {-32768, "80 00 80"},
        {32768, "81 00 80 00 00"},
        {-32769, "81 FF 7F FF FF"},
        {INT32_MAX, "81 FF FF FF 7F"},
        {INT32_MIN, "81 00 00 00 80"},
    };
    for(const auto &c : cases)
    {
        EXPECT_EQ(encodeeverywhere([&](auto &dst) { encint(dst, c.value); }), c.coded) << c.value;
        dynarray<uint8_t> d;
        encint(d, c.value);
        bytebuffer in = makebufferview(d.buf, d.count);
        EXPECT_EQ(decint(in), c.value);
        // The read position has to end where the writer stopped; otherwise the next value in a
        // message would be read from the wrong place.
        EXPECT_EQ(in.len, d.count);
        EXPECT_EQ(in.flags, 0);
        dynarrayfree(d);
    }
}

// Seven bits go in each byte, lowest first, with the top bit saying that more follow. A fourth
// byte carries eight plain bits, which makes 3 * 7 + 8 = 29, and bit 28 is the sign on reading. So
// 1 << 28 puts 0x80 in the last byte and comes back negative, while 1 << 29 loses its only set bit
// and comes back as 0.
TEST(WireCoding, UnsignedIntsTravelAs29BitSignedValues)
{
    const struct
    {
        int32_t value;
        const char *coded;
        int32_t decoded;
    } cases[] = {
        {0, "00", 0},
        {127, "7F", 127},
        {128, "80 01", 128},
        {16383, "FF 7F", 16383},
        {16384, "80 80 01", 16384},
        {0x1FFFFF, "FF FF 7F", 0x1FFFFF},
        {0x200000, "80 80 80 01", 0x200000},
        {(1 << 28) - 1, "FF FF FF 7F", (1 << 28) - 1},
        {1 << 28, "80 80 80 80", -(1 << 28)},
        {1 << 29, "80 80 80 00", 0},
        {-1, "FF FF FF FF", -1},
        {-(1 << 28), "80 80 80 80", -(1 << 28)},
        {INT32_MIN, "80 80 80 00", 0},
    };
    for(const auto &c : cases)
    {
        EXPECT_EQ(encodeeverywhere([&](auto &dst) { encuint(dst, c.value); }), c.coded) << c.value;
        dynarray<uint8_t> d;
        encuint(d, c.value);
        bytebuffer in = makebufferview(d.buf, d.count);
        EXPECT_EQ(decuint(in), c.decoded) << c.value;
        EXPECT_EQ(in.len, d.count);
        dynarrayfree(d);
    }
    // every value of the 29-bit signed range comes back unchanged
    std::mt19937 rng(29);
    for(int i = 0; i < 2000; i++)
    {
        // The remainder lies in 0 to 2^29 - 1; taking away 2^28 moves it to -2^28 up to 2^28 - 1.
        int32_t v = int32_t(rng() % (1u << 29)) - (1 << 28);
        dynarray<uint8_t> d;
        encuint(d, v);
        bytebuffer in = makebufferview(d.buf, d.count);
        ASSERT_EQ(decuint(in), v);
        dynarrayfree(d);
    }
}

// Characters are coded as signed values: 0xE9 is -23 and fits one byte, but 0x80 is -128 and needs
// three. A coded 0 ends the text.
TEST(WireCoding, TextsAreOneCodedIntPerCharacter)
{
    EXPECT_EQ(encodeeverywhere([](auto &dst) { encstring("\x41\x80\xE9", dst); }), "41 80 80 FF E9 00");
    EXPECT_EQ(encodeeverywhere([](auto &dst) { encstring("\x81", dst); }), "80 81 FF 00");
    EXPECT_EQ(encodeeverywhere([](auto &dst) { encstring("", dst); }), "00");

    dynarray<uint8_t> d;
    encstring("abcdef", d);
    encint(d, 99);
    bytebuffer in = makebufferview(d.buf, d.count);
    char small[4];
    // Four characters are consumed for a buffer of four, yet the last place goes to the
    // terminator. The 'd' is therefore in neither piece, and the next read starts at 'e'.
    decstring(small, sizeof(small), in);
    EXPECT_STREQ(small, "abc");
    // the rest of the text stays in the source
    char rest[16];
    decstring(rest, sizeof(rest), in);
    EXPECT_STREQ(rest, "ef");
    // Reading 99 here shows that the second call consumed the text's terminator as well.
    EXPECT_EQ(decint(in), 99);
    EXPECT_EQ(in.flags, 0);

    // every internal byte survives the trip
    char all[256];
    // Zero is left out because it would end the text; byte i lands at index i - 1.
    for(int i = 1; i < 256; i++)
        all[i - 1] = char(i);
    all[255] = 0;
    // Resetting the count makes the array write from its start again, so the view made below
    // begins with this text.
    d.count = 0;
    encstring(all, d);
    in = makebufferview(d.buf, d.count);
    char back[300];
    decstring(back, sizeof(back), in);
    EXPECT_STREQ(back, all);
    dynarrayfree(d);
}

TEST(WireCoding, DecodingAStringIntoNoRoomWritesNothing)
{
    dynarray<uint8_t> d;
    encstring("abc", d);
    bytebuffer in = makebufferview(d.buf, d.count);
    char guard[4] = {'x', 'y', 'z', 0};
    // The destination starts one byte into guard, so a terminator written at index size - 1, here
    // -1, would overwrite the 'x' and show up.
    decstring(guard + 1, 0, in);
    EXPECT_STREQ(guard, "xyz");
    EXPECT_EQ(in.len, 0);
    decstring(guard + 1, -5, in);
    EXPECT_STREQ(guard, "xyz");
    char one[1] = {'q'};
    // With room for one character the result is just the terminator.
    decstring(one, 1, in);
    EXPECT_EQ(one[0], 0);
    dynarrayfree(d);
}

TEST(WireCoding, OverReadsGiveZerosAndRaiseTheFlag)
{
    bytebuffer empty = makebufferview((uint8_t *)nullptr, 0);
    EXPECT_EQ(decint(empty), 0);
    EXPECT_EQ(empty.flags, BUFFER_OVERREAD);
    // Cleared by hand so that the next check proves decuint raises the flag itself.
    empty.flags = 0;
    EXPECT_EQ(decuint(empty), 0);
    EXPECT_EQ(empty.flags, BUFFER_OVERREAD);

    // a float with 2 bytes left keeps those and zeros the rest
    uint8_t two[2] = {0x12, 0x34};
    bytebuffer in = makebufferview(two, 2);
    float f = decfloat(in);
    uint32_t bits;
    memcpy(&bits, &f, 4);
    // The bytes read are 12 34 00 00, which is 0x00003412 in little-endian order.
    EXPECT_EQ(bits, 0x3412u);
    EXPECT_EQ(in.len, 2);
    EXPECT_EQ(in.flags, BUFFER_OVERREAD);

    // a 5-byte int cut after 3 bytes
    uint8_t cut[3] = {0x81, 0x01, 0x02};
    in = makebufferview(cut, 3);
    // After the marker come 01 02 and two zeros in place of the lost bytes.
    EXPECT_EQ(decint(in), 0x0201);
    EXPECT_EQ(in.flags, BUFFER_OVERREAD);

    // an unsigned int whose continuation never comes
    uint8_t more[1] = {0xFF};
    in = makebufferview(more, 1);
    // 0xFF gives its low seven bits and asks for another byte, which is read as 0 and so ends the
    // number.
    EXPECT_EQ(decuint(in), 0x7F);
    EXPECT_EQ(in.flags, BUFFER_OVERREAD);

    // a text without its terminator stops at the end of the source
    uint8_t unterminated[3] = {'a', 'b', 'c'};
    in = makebufferview(unterminated, 3);
    char text[16];
    // Filled with 'x' so that the zero after "abc" can come from nowhere but decstring.
    memset(text, 'x', sizeof(text));
    decstring(text, sizeof(text), in);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(in.len, 3);
}

TEST(WireCoding, AFullFixedViewKeepsTheFirstBytesAndRaisesTheFlag)
{
    uint8_t store[3] = {0, 0, 0};
    bytebuffer b = makebufferview(store, 3);
    encint(b, 1);
    // 40000 is 0x9C40, coded as 81 40 9C 00 00. One byte is already taken, so 81 40 is what still
    // goes in.
    encint(b, 40000); // 5 bytes, only 2 fit
    EXPECT_EQ(hex(store, 3), "01 81 40");
    EXPECT_EQ(b.len, 3);
    EXPECT_EQ(b.flags, BUFFER_OVERWRITE);

    uint8_t four[3] = {0, 0, 0};
    b = makebufferview(four, 3);
    encfloat(b, 1.0f);
    // 1.0f is 00 00 80 3F in memory order; the last byte is dropped.
    EXPECT_EQ(hex(four, 3), "00 00 80");
    EXPECT_EQ(b.flags, BUFFER_OVERWRITE);
}

TEST(WireCoding, PacketsGrowByAtLeastTheirGrowth)
{
    ENetPacket *packet = enet_packet_create(nullptr, 4, ENET_PACKET_FLAG_RELIABLE);
    packetbuffer p = makepacketbuffer(packet, 32);
    for(int i = 0; i < 5; i++)
        encint(p, i);
    // Four values fill the packet, and the fifth grows it by the full 32 bytes although it needs
    // one.
    EXPECT_EQ(packet->dataLength, 36u);
    EXPECT_EQ(p.maxlen, 36);
    EXPECT_EQ(p.buf, packet->data);
    EXPECT_EQ(hex(p.buf, p.len), "00 01 02 03 04");

    // a float needs all 4 bytes at once; a long text grows past one growth step
    p.len = 35;
    encfloat(p, -2.5f);
    EXPECT_EQ(p.len, 39);
    EXPECT_EQ(packet->dataLength, 68u);
    std::string longtext(200, 'k');
    encstring(longtext.c_str(), p);
    EXPECT_EQ(p.len, 39 + 201);
    EXPECT_GE(int(packet->dataLength), p.len);
    EXPECT_EQ(p.flags, 0);
    // The view begins at 35, where the float was put; the bytes between the first five and there
    // were never written.
    bytebuffer in = makebufferview(p.buf + 35, p.len - 35);
    EXPECT_EQ(decfloat(in), -2.5f);
    char back[256];
    decstring(back, sizeof(back), in);
    EXPECT_EQ(std::string(back), longtext);
    enet_packet_destroy(packet);

    // without growth a packet behaves as a fixed view
    packet = enet_packet_create(nullptr, 2, 0);
    p = makepacketbuffer(packet, 0);
    encint(p, 100000);
    EXPECT_EQ(packet->dataLength, 2u);
    EXPECT_EQ(p.flags, BUFFER_OVERWRITE);
    enet_packet_destroy(packet);

    // a packet over caller-owned bytes is never resized past them
    uint8_t owned[2];
    // ENet does not copy the bytes with this flag, and its resize would just raise dataLength over
    // the same two bytes. Growing has to be refused here, or writes would run past the array.
    packet = enet_packet_create(owned, 2, ENET_PACKET_FLAG_NO_ALLOCATE);
    p = makepacketbuffer(packet, 32);
    encint(p, 100000);
    EXPECT_EQ(packet->dataLength, 2u);
    EXPECT_EQ(p.len, 2);
    EXPECT_EQ(p.flags, BUFFER_OVERWRITE);
    enet_packet_destroy(packet);
}

// python3's struct module packs the same values little-endian: its bytes must
// match ours for a seeded mix of ints, floats and texts.
TEST(WireCoding, MatchesPythonStructPacking)
{
    REQUIRE_TOOL("python3");
    std::mt19937 rng(1107);
    std::string script =
        "import struct\n"
        "def enc(v):\n"
        "    if -127 < v < 128: return struct.pack('<b', v)\n"
        "    if -32768 <= v < 32768: return b'\\x80' + struct.pack('<h', v)\n"
        "    return b'\\x81' + struct.pack('<i', v)\n"
        "out = b''\n";
    dynarray<uint8_t> ours;
    for(int i = 0; i < 300; i++)
    {
        int kind = int(rng() % 3);
        if(kind == 0)
        {
            // Shifting by 0 to 31 spreads the sizes, so that one-, three- and five-byte codings
            // all turn up.
            int shift = int(rng() % 32);
            int32_t v = int32_t(rng()) >> shift;
            encint(ours, v);
            script += "out += enc(" + std::to_string(v) + ")\n";
        }
        else if(kind == 1)
        {
            uint32_t raw = rng();
            float f;
            memcpy(&f, &raw, 4);
            encfloat(ours, f);
            // the float's exact bits, so that NaNs and denormals compare too
            script += "out += struct.pack('<I', " + std::to_string(raw) + ")\n";
        }
        else
        {
            std::string text;
            int len = int(rng() % 8);
            for(int k = 0; k < len; k++)
                text += char(1 + rng() % 255);
            encstring(text.c_str(), ours);
            // Python yields bytes as 0 to 255, so those above 127 are brought down by 256 to the
            // signed value that encstring codes, such as 233 to -23.
            script += "out += b''.join(enc(c - 256 if c > 127 else c) for c in bytes([";
            // The loop variable is unsigned because bytes() in Python refuses negative numbers.
            for(unsigned char c : text)
                script += std::to_string(int(c)) + ",";
            script += "])) + b'\\x00'\n";
        }
    }
    script += "print(out.hex())\n";
    scratchdir tmp;
    std::string path = tmp.file("pack.py");
    writefilebytes(path, script);
    std::string out;
    ASSERT_TRUE(runcommand("python3 " + shellquote(path), out));
    std::string ourhex;
    char b[3];
    for(int i = 0; i < ours.count; i++)
    {
        snprintf(b, sizeof(b), "%02x", ours.buf[i]);
        ourhex += b;
    }
    // print ends its output with a newline, which is added to our side.
    EXPECT_EQ(out, ourhex + "\n");
    dynarrayfree(ours);
}
