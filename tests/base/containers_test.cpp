// Growable arrays, buffer views, hash tables and fixed text buffers.
#include <gtest/gtest.h>

#include <string>

#include "base/bufferview.h"
#include "base/chainedtable.h"
#include "base/dynarray.h"
#include "base/fixedtext.h"

TEST(Dynarray, GrowthFollowsTheDoublingRule)
{
    dynarray<int> a;
    dynarrayadd(a, 1);
    // The first element allocates room for eight; the ninth, further down, doubles that to 16.
    EXPECT_EQ(a.capacity, 8);
    for(int i = 2; i <= 8; i++)
        dynarrayadd(a, i);
    EXPECT_EQ(a.capacity, 8);
    dynarrayadd(a, 9);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(a.count, 9);
    for(int i = 0; i < 9; i++)
        EXPECT_EQ(a[i], i + 1);
    dynarrayfree(a);

    dynarray<int> b;
    dynarraygrow(b, 20);
    // An empty array has no capacity to double, so a request for 20 gives exactly 20. Asking for
    // 21 later doubles it to 40.
    EXPECT_EQ(b.capacity, 20);
    dynarraygrow(b, 20);
    EXPECT_EQ(b.capacity, 20);
    // A request below the present capacity changes nothing; dynarraygrow does not shrink.
    dynarraygrow(b, 3);
    EXPECT_EQ(b.capacity, 20);
    dynarraygrow(b, 21);
    EXPECT_EQ(b.capacity, 40);
    EXPECT_EQ(b.count, 0);
    dynarrayfree(b);
    EXPECT_EQ(b.buf, nullptr);
}

TEST(Dynarray, TailPastCountReadsZeroAndDroppedSlotsKeepTheirBytes)
{
    dynarray<int> a;
    for(int i = 0; i < 9; i++)
        dynarrayadd(a, 100 + i);
    for(int i = a.count; i < a.capacity; i++)
        EXPECT_EQ(a.buf[i], 0) << i;
    // Only count drops to 5. Growing to 40 then moves the block, and slot 7 shows that the copy
    // covers the old capacity of 16, not just the live elements.
    dynarrayshrink(a, 5);
    dynarraygrow(a, 40);
    // the whole old block is copied, so dropped slots keep their old values
    EXPECT_EQ(a.buf[7], 107);
    for(int i = 16; i < a.capacity; i++)
        EXPECT_EQ(a.buf[i], 0) << i;
    dynarrayfree(a);
}

TEST(Dynarray, ReserveGivesAViewOverTheFreeTail)
{
    dynarray<int32_t> a;
    for(int i = 0; i < 8; i++)
        dynarrayadd(a, i);
    // All eight slots are taken, so reserving three doubles the capacity. count stays at 8,
    // because the view does not know the array it came from.
    intbuffer view = dynarrayreserve(a, 3);
    EXPECT_EQ(a.capacity, 16);
    EXPECT_EQ(view.maxlen, 3);
    EXPECT_EQ(view.len, 0);
    const int32_t five[5] = {10, 11, 12, 13, 14};
    // Five values meet room for three: three are stored, the return value says so, and the flag
    // records the overflow.
    EXPECT_EQ(intbufferput(view, five, 5), 3);
    EXPECT_EQ(view.flags, BUFFER_OVERWRITE);
    EXPECT_EQ(a.count, 8);
    // The caller has to add the written length itself; until then the new elements lie past count.
    a.count += view.len;
    EXPECT_EQ(a.count, 11);
    EXPECT_EQ(a[10], 12);
    dynarrayfree(a);
}

TEST(Dynarray, PutInsertRemove)
{
    dynarray<int> a;
    const int v[3] = {1, 2, 3};
    dynarrayput(a, v, 3);
    dynarrayinsert(a, 0, 0);
    // Inserting at index count is allowed and appends.
    dynarrayinsert(a, 4, 4);
    ASSERT_EQ(a.count, 5);
    for(int i = 0; i < 5; i++)
        EXPECT_EQ(a[i], i);
    // The removed element is returned and the later ones move down, so 3 now stands at index 2.
    EXPECT_EQ(dynarrayremove(a, 2), 2);
    EXPECT_EQ(a[2], 3);
    EXPECT_EQ(dynarraypop(a), 4);
    EXPECT_EQ(a.count, 3);
    dynarrayfree(a);
}

TEST(BufferView, ReadsPastTheEndYieldZeroAndRaiseTheFlag)
{
    uint8_t data[2] = {7, 9};
    bytebuffer view = makebufferview(data, 2);
    uint8_t out[4] = {1, 1, 1, 1};
    EXPECT_EQ(buffergetmany(view, out, 4), 2);
    // A short read leaves the rest of the destination alone, so out[2] and out[3] keep their 1.
    // Only the single bufferget returns 0 past the end.
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(view.flags, BUFFER_OVERREAD);
    EXPECT_EQ(bufferget(view), 0);

    // Writing starts at len 0 and so replaces the contents of data. The third put finds no room,
    // sets the flag and leaves len at 2.
    bytebuffer w = makebufferview(data, 2);
    bufferput(w, uint8_t(1));
    bufferput(w, uint8_t(2));
    EXPECT_EQ(w.flags, 0);
    bufferput(w, uint8_t(3));
    EXPECT_EQ(w.flags, BUFFER_OVERWRITE);
    EXPECT_EQ(w.len, 2);
}

struct namedvalue
{
    const char *name;
    int value;
};
// Gives the table the key of a namedvalue. It returns the stored pointer, so the text must live as
// long as the element.
static const char *chainedtablekey(const namedvalue &n)
{
    return n.name;
}

TEST(ChainedTable, HashesBytesAsSignedValues)
{
    EXPECT_EQ(hashtext(""), 5381u);
    // The hash starts at 5381, and each byte multiplies it by 33 and is then XORed in.
    EXPECT_EQ(hashtext("a"), (5381u * 33) ^ 'a');
    // 0xE9 enters the XOR with its upper 24 bits set
    EXPECT_EQ(hashtext("\xE9"), (5381u * 33) ^ 0xFFFFFFE9u);
}

TEST(ChainedTable, NodesComeInChunksOf64)
{
    chainedtable<namedvalue> t;
    chainedtableinit(t, 16);
    // Each element points into this array, so every name needs a row of its own; one shared buffer
    // would change the keys already stored.
    static char names[70][8];
    for(int i = 0; i < 64; i++)
    {
        snprintf(names[i], sizeof(names[i]), "n%d", i);
        chainedtableaccess(t, names[i], namedvalue{names[i], i});
    }
    EXPECT_EQ(chainedtablechunks(t), 1);
    snprintf(names[64], sizeof(names[64]), "n64");
    chainedtableaccess(t, names[64], namedvalue{names[64], 64});
    EXPECT_EQ(chainedtablechunks(t), 2);
    EXPECT_EQ(t.count, 65);

    // an existing key keeps its element
    namedvalue *n5 = chainedtableaccess(t, "n5", namedvalue{"n5", 999});
    // The 999 offered with the existing key is discarded, and count stays at 65.
    EXPECT_EQ(n5->value, 5);
    EXPECT_EQ(chainedtablefind(t, "n63")->value, 63);
    EXPECT_EQ(chainedtablefind(t, "missing"), nullptr);
    EXPECT_EQ(t.count, 65);
    chainedtabledestroy(t);
}

TEST(ChainedTable, KeyedEntriesMapTextToValues)
{
    chainedtable<keyedentry<int>> t;
    chainedtableinit(t, 512);
    keyedentry<int> e;
    e.key = "data/stdlib.cfg";
    e.value = 3;
    chainedtableaccess(t, e.key, e);
    EXPECT_EQ(chainedtablefind(t, "data/stdlib.cfg")->value, 3);
    chainedtabledestroy(t);
}

TEST(FixedText, CopyAppendAndFormatCutAt259)
{
    std::string longtext(300, 'x');
    fixedtext t;
    copytext(t, longtext.c_str());
    // The buffer has room for 259 characters and the terminator.
    EXPECT_EQ(strlen(t), 259u);

    copytext(t, std::string(250, 'a').c_str());
    appendtext(t, std::string(20, 'b').c_str());
    // 250 + 20 would be 270, so only nine of the b's fit.
    EXPECT_EQ(strlen(t), 259u);
    EXPECT_EQ(t[249], 'a');
    EXPECT_EQ(t[250], 'b');

    // Like snprintf, it returns the length of the uncut text, so a result above 259 tells that the
    // text was cut.
    EXPECT_EQ(formattext(t, "%s", longtext.c_str()), 300);
    EXPECT_EQ(strlen(t), 259u);
    EXPECT_EQ(formattext(t, "%d-%s", 5, "x"), 3);
    EXPECT_STREQ(t, "5-x");
}

TEST(FixedText, AppendIntoASizedBufferReturnsWhereTheTextWent)
{
    char buf[8] = "abc";
    char *at = appendtext(buf, "de", sizeof(buf));
    EXPECT_EQ(at, buf + 3);
    EXPECT_STREQ(buf, "abcde");
    // Five characters are in place and one byte is kept for the terminator, so only "fg" of
    // "fghij" fits.
    at = appendtext(buf, "fghij", sizeof(buf));
    EXPECT_EQ(at, buf + 5);
    EXPECT_STREQ(buf, "abcdefg");
    // no room left: nothing goes in, at the terminator
    EXPECT_EQ(appendtext(buf, "z", sizeof(buf)), buf + 7);
    EXPECT_STREQ(buf, "abcdefg");
    // a buffer without a terminator is full: it is terminated at size - 1
    // and the buffer itself comes back
    char raw[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(appendtext(raw, "q", sizeof(raw)), raw);
    EXPECT_STREQ(raw, "wxy");
}

TEST(FixedText, HeapCopies)
{
    char *a = dupstring("hello");
    EXPECT_STREQ(a, "hello");
    // The length is only a limit: copying stops at the terminator even when 5 is asked for.
    char *b = dupstringlen("abc", 5);
    EXPECT_STREQ(b, "abc");
    char *c = dupstringlen("abcdef", 3);
    EXPECT_STREQ(c, "abc");
    char *d = dupstringlen("", 0);
    EXPECT_STREQ(d, "");
    memfree(a);
    memfree(b);
    memfree(c);
    memfree(d);
}
