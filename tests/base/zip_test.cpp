// Zip archives made by the zip tool and python3's zipfile: mounting, reading entries, seeking, damage and removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/gzipstream.h"
#include "base/paths.h"
#include "base/utf8stream.h"
#include "base/zip.h"
#include "engine/script/ident.h"
#include "tests/support/consolecapture.h"
#include "tests/support/outsidetool.h"
#include "tests/support/streamtesting.h"

// Random bytes of 6 bits: still deflated by the zip tool, but with deflate
// data several input buffers long.
static std::string randombytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for(char &c : s)
        c = char(rng() % 64);
    return s;
}

// The same length and seed give the same text again, so a test can rebuild the expected content
// instead of keeping it. The last line is usually cut short to reach exactly n bytes.
static std::string textbytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s;
    while(s.size() < n)
        s += "line " + std::to_string(rng() % 1000) + " of the sample text\n";
    s.resize(n);
    return s;
}

// Reads a whole entry in pieces of the given size. A missing entry gives the marker text, which
// keeps it apart from an entry that opens but yields no bytes. The stream belongs to the caller
// and has to be deleted, or the archive would count it as open and refuse removal.
static std::string readentry(const char *name, int piece = 4096)
{
    bytestream *s = openzipentry(name, "rb");
    if(!s)
        return "<not found>";
    std::string out = readstreamall(s, piece);
    delete s;
    return out;
}

// Each test works in a fresh directory and unloads what it loaded.
class ZipArchives : public testing::Test
{
protected:
    scratchdir tmp;
    // Made in SetUp once tmp exists and deleted in TearDown, so it is gone before tmp is destroyed
    // with the fixture.
    workingdirectory *cwd = nullptr;

    void SetUp() override
    {
        // The home directory and the package directories are global and may still be set from
        // another test. Left in place, they could let a search find files this test did not make.
        homedirectory[0] = 0;
        freepackagedirectories();
        cwd = new workingdirectory(tmp.path);
        dbgzip = 0;
    }
    void TearDown() override
    {
        // Removal fails while an entry is open, so a test has to delete its streams first. The
        // assertion leaves the function on a refusal; a mere expectation would loop forever, as
        // the count would not fall.
        while(ziparchives.count)
            ASSERT_TRUE(removezip(ziparchives.last()->name));
        delete cwd;
        dbgzip = 0;
    }

    // Writes the files under staging/ and zips them with the zip tool; names
    // listed in stored are kept uncompressed.
    void makezip(const std::string &archive, const std::map<std::string, std::string> &files, const std::vector<std::string> &stored = {})
    {
        // Each archive has a staging directory of its own, so files made for one do not get into
        // another.
        std::string staging = tmp.file("staging_" + archive);
        for(const auto &f : files)
        {
            std::string path = staging + "/" + f.first;
            // zip stores the path as given, so the folders of the entry name are made first. The
            // path holds at least the slash added above, so rfind finds one.
            ASSERT_TRUE(runsilently("mkdir -p " + shellquote(path.substr(0, path.rfind('/')))));
            writefilebytes(path, f.second);
        }
        std::string target = tmp.file(archive);
        // One zip run per file lets each have its own compression level, and later runs add to the
        // same archive. The map is walked in name order, so the directory lists the entries sorted
        // by name; the damage tests rely on this to know which entry comes first.
        for(const auto &f : files)
        {
            bool isstored = std::find(stored.begin(), stored.end(), f.first) != stored.end();
            // zip runs inside the staging directory so that entry names carry no staging prefix.
            // -X leaves out extra file attributes, and -0 stores without compressing.
            std::string cmd = "cd " + shellquote(staging) + " && zip -q -X " + (isstored ? "-0 " : "-9 ") + shellquote(target) + " " + shellquote(f.first);
            ASSERT_TRUE(runsilently(cmd)) << cmd;
        }
    }

    // python3's zipfile writes names the zip tool would refuse.
    void makepythonzip(const std::string &archive, const std::vector<std::pair<std::string, std::string>> &files)
    {
        // The names go through ZipInfo unchanged, with "..", leading slashes and backslashes.
        // Contents should stay ASCII, because writestr turns text into UTF-8 and would make two
        // bytes of a character above 127.
        std::string script = "import zipfile,sys\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
        for(const auto &f : files)
            script += "z.writestr(zipfile.ZipInfo(" + pyquote(f.first) + "), " + pyquote(f.second) + ")\n";
        script += "z.close()\n";
        writefilebytes(tmp.file("make.py"), script);
        ASSERT_TRUE(runsilently("python3 " + shellquote(tmp.file("make.py")) + " " + shellquote(tmp.file(archive))));
    }

    // Writes each byte as a \x escape, so quotes, backslashes and control characters need no
    // special care: "a" becomes b'\x61'.decode('latin-1'). Latin-1 maps the 256 byte values to the
    // characters of the same number, so no byte is refused.
    static std::string pyquote(const std::string &s)
    {
        std::string q = "b'";
        char b[8];
        for(unsigned char c : s)
        {
            snprintf(b, sizeof(b), "\\x%02x", c);
            q += b;
        }
        return q + "'.decode('latin-1')";
    }

    // Sorted, so that expected lists do not depend on the order of the hash table. An archive that
    // is not loaded gives the same empty list as one with nothing mounted, which is why the tests
    // assert addzip before they expect an empty result.
    std::vector<std::string> mountednames(const char *archive)
    {
        std::vector<std::string> names;
        ziparchive *a = findziparchive(archive);
        if(a)
            chainedtableeach(a->entries, [&](zipentry &e) { names.push_back(e.name); });
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ZipArchives, EntriesReadTheSameBytesAsUnzip)
{
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("unzip");
    std::map<std::string, std::string> files = {
        {"packages/base/stored.bin", randombytes(70000, 1)},
        {"packages/base/text.txt", textbytes(150000, 2)},
        {"packages/base/noise.bin", randombytes(90000, 3)},
        {"packages/base/tiny.cfg", "x"},
    };
    makezip("pack.zip", files, {"packages/base/stored.bin"});
    // a long archive comment lies between the directory and the file's end
    writefilebytes(tmp.file("comment.txt"), textbytes(60000, 4));
    // zip -z takes the archive comment from standard input. The 60000 bytes push the end record
    // far from the end of the file, so the loader has to search backwards for it.
    ASSERT_TRUE(runsilently("zip -q -z pack.zip < comment.txt"));

    ASSERT_TRUE(addzip("pack.zip", nullptr, nullptr));
    EXPECT_TRUE(consolehas("added zip pack.zip"));
    ziparchive *a = findziparchive("pack.zip");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->entries.count, 4);
    for(const auto &f : files)
    {
        std::string unzipped;
        ASSERT_TRUE(runcommand("unzip -p pack.zip " + shellquote(f.first), unzipped));
        ASSERT_EQ(unzipped.size(), f.second.size());
        // Compared inside EXPECT_TRUE so that a failure prints the entry's name and not 150000
        // bytes of content.
        EXPECT_TRUE(readentry(f.first.c_str()) == unzipped) << f.first;
        // Reading one byte at a time crosses the edges of internal buffers at every possible
        // place.
        EXPECT_TRUE(readentry(f.first.c_str(), 1) == unzipped) << f.first;
        zipentry *e = chainedtablefind(a->entries, f.first.c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, int32_t(f.second.size()));
        // A compressedsize of 0 marks a stored entry. The one-byte file is stored too, even with
        // -9, because deflating it would make it larger.
        EXPECT_EQ(e->compressedsize > 0, f.first != "packages/base/stored.bin" && f.first != "packages/base/tiny.cfg") << f.first;
    }

    // a stored entry in pieces of 100 bytes gives exactly its size, then the end
    bytestream *s = openzipentry("packages/base/stored.bin", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->totalsize(), 70000);
    size_t total = 0;
    char piece[100];
    while(!s->atend())
    {
        int n = s->readbytes(piece, 100);
        // 70000 is a multiple of 100, so a short read in between would be an error. An empty read
        // is accepted just once all bytes are in, since atend may need it to notice the end.
        ASSERT_TRUE(n == 100 || (n == 0 && total == 70000)) << n << " at " << total;
        total += size_t(n);
    }
    EXPECT_EQ(total, 70000u);
    EXPECT_EQ(s->position(), 70000);
    delete s;

    // two entries of one archive read alternately
    bytestream *x = openzipentry("packages/base/stored.bin", "r");
    bytestream *y = openzipentry("packages/base/text.txt", "r");
    bytestream *z = openzipentry("packages/base/noise.bin", "r");
    ASSERT_TRUE(x && y && z);
    EXPECT_EQ(a->openfiles, 3);
    std::string gx, gy, gz;
    char buf[1234];
    // 200 rounds are more than enough for each: 200000 of 70000 bytes, 246800 of 150000 and 155400
    // of 90000. The rounds after the end also check that further reads add nothing.
    for(int round = 0; round < 200; round++)
    {
        int n;
        if((n = x->readbytes(buf, 1000)) > 0)
            gx.append(buf, size_t(n));
        if((n = y->readbytes(buf, 1234)) > 0)
            gy.append(buf, size_t(n));
        if((n = z->readbytes(buf, 777)) > 0)
            gz.append(buf, size_t(n));
    }
    EXPECT_TRUE(gx == files["packages/base/stored.bin"]);
    EXPECT_TRUE(gy == files["packages/base/text.txt"]);
    EXPECT_TRUE(gz == files["packages/base/noise.bin"]);
    delete x;
    delete y;
    delete z;
    EXPECT_EQ(a->openfiles, 0);

    // Archives are read-only, so a mode that asks for writing or appending gives null even though
    // the entry exists.
    EXPECT_EQ(openzipentry("packages/base/text.txt", "wb"), nullptr);
    EXPECT_EQ(openzipentry("packages/base/text.txt", "r+a"), nullptr);
    EXPECT_EQ(openzipentry("packages/base/none.txt", "r"), nullptr);
}

// With neither a mount nor a strip directory given, addzip works out both from the entry names. An
// empty string counts as not given, just like null.
TEST_F(ZipArchives, AutomaticMountDirectory)
{
    REQUIRE_TOOL("zip");
    const struct
    {
        const char *archive;
        std::map<std::string, std::string> files;
        std::vector<std::string> mounted;
    } cases[] = {
        // a map in a folder of its own: the folder goes, the files land in packages/base/
        {"folder.zip", {{"mymap/mymap.ogz", "o"}, {"mymap/mymap.cfg", "c"}}, {"packages/base/mymap.cfg", "packages/base/mymap.ogz"}},
        // a packages/ path: what comes before it goes
        {"deep.zip", {{"x/packages/base/a.ogz", "a"}, {"x/packages/base/a.cfg", "c"}}, {"packages/base/a.cfg", "packages/base/a.ogz"}},
        // a map at the top level
        {"top.zip", {{"a.ogz", "a"}, {"a.jpg", "j"}}, {"packages/base/a.jpg", "packages/base/a.ogz"}},
        // a packages/ path at the top strips nothing; the readme outside packages/ is left out
        {"plain.zip", {{"packages/models/m/tris.md2", "m"}, {"readme.txt", "r"}}, {"packages/models/m/tris.md2"}},
    };
    // The archives stay loaded side by side until TearDown, so an entry of the first one can still
    // be read after the loop.
    for(const auto &c : cases)
    {
        makezip(c.archive, c.files);
        ASSERT_TRUE(addzip(c.archive, "", ""));
        EXPECT_EQ(mountednames(c.archive), c.mounted) << c.archive;
    }
    EXPECT_EQ(readentry("packages/base/mymap.ogz"), "o");
    EXPECT_TRUE(consolehas("zip plain.zip: left out 1 files outside packages/"));

    // a top-level file next to the map folder: nothing decides, so nothing is
    // stripped and, outside packages/, nothing is mounted
    makezip("mixed.zip", {{"mymap/mymap.ogz", "o"}, {"mymap/mymap.cfg", "c"}, {"readme.txt", "r"}});
    // The name has no extension, so ".zip" is added before the file is looked for.
    ASSERT_TRUE(addzip("mixed", nullptr, nullptr));
    EXPECT_TRUE(mountednames("mixed.zip").empty());
    EXPECT_TRUE(consolehas("zip mixed.zip: left out 3 files outside packages/"));
}

TEST_F(ZipArchives, ExplicitMountAndStrip)
{
    REQUIRE_TOOL("zip");
    makezip("m.zip", {{"stuff/maps/one.ogz", "1"}, {"stuff/maps/two.cfg", "2"}, {"other/x.txt", "x"}});
    // The mount directory is tidied first: the backslash becomes a slash and "./" goes, leaving
    // "packages/custom/sub/". The strip prefix is taken from names that begin with it; other/x.txt
    // does not, so it keeps its whole path below the mount.
    ASSERT_TRUE(addzip("m.zip", "packages/custom\\sub/./", "stuff/"));
    EXPECT_EQ(mountednames("m.zip"), (std::vector<std::string>{"packages/custom/sub/maps/one.ogz", "packages/custom/sub/maps/two.cfg", "packages/custom/sub/other/x.txt"}));
    ASSERT_TRUE(removezip("m"));
    EXPECT_TRUE(consolehas("removed zip m.zip"));

    // a mount alone strips nothing
    ASSERT_TRUE(addzip("m.zip", "packages/mounted", nullptr));
    EXPECT_EQ(mountednames("m.zip"), (std::vector<std::string>{"packages/mounted/other/x.txt", "packages/mounted/stuff/maps/one.ogz", "packages/mounted/stuff/maps/two.cfg"}));
    ASSERT_TRUE(removezip("m.zip"));

    // a strip alone mounts at the top, where only packages/ names may land
    makezip("s.zip", {{"pre/packages/a.cfg", "a"}, {"pre/data/stdlib.cfg", "evil"}});
    // Without the prefix the names are packages/a.cfg and data/stdlib.cfg. The second would stand
    // in for a file of the program's own data, so it is left out.
    ASSERT_TRUE(addzip("s.zip", nullptr, "pre/"));
    EXPECT_EQ(mountednames("s.zip"), (std::vector<std::string>{"packages/a.cfg"}));
    ASSERT_TRUE(removezip("s.zip"));

    // a mount that climbs out of packages/ mounts nothing
    ASSERT_TRUE(addzip("s.zip", "packages/../data", "pre/"));
    EXPECT_TRUE(mountednames("s.zip").empty());
    ASSERT_TRUE(removezip("s.zip"));
    // a mount of fewer than 2 characters counts as none
    ASSERT_TRUE(addzip("s.zip", "p", nullptr));
    EXPECT_TRUE(mountednames("s.zip").empty());
}

TEST_F(ZipArchives, NamesAddingTwiceAndMissingFiles)
{
    REQUIRE_TOOL("zip");
    // zip writes its target into this folder and would not create it.
    ASSERT_TRUE(runsilently("mkdir maps"));
    makezip("maps/pack.zip", {{"packages/base/p.cfg", "p"}});
    ASSERT_TRUE(addzip("maps/pack", nullptr, nullptr));
    EXPECT_NE(findziparchive("maps/pack.zip"), nullptr);
    // The backslash is turned into a slash before the name is compared, so this is the archive
    // already loaded and not a second one.
    EXPECT_FALSE(addzip("maps\\pack.zip", nullptr, nullptr));
    EXPECT_TRUE(consolehas("already added zip maps/pack.zip"));
    EXPECT_EQ(consolelines[0].type, 4);

    // an extension of its own is kept
    ASSERT_TRUE(runsilently("cp maps/pack.zip pack.tar"));
    ASSERT_TRUE(addzip("pack.tar", nullptr, nullptr));
    EXPECT_NE(findziparchive("pack.tar"), nullptr);
    EXPECT_FALSE(addzip("nothing", nullptr, nullptr));
    EXPECT_TRUE(consolehas("could not open file nothing.zip"));
    EXPECT_FALSE(removezip("nothing"));
    EXPECT_TRUE(consolehas("zip nothing.zip is not loaded"));

    // the archive is found through the data-file search
    ASSERT_TRUE(runsilently("mkdir -p home && cp maps/pack.zip home/inhome.zip"));
    ASSERT_NE(sethomedirectory("home"), nullptr);
    EXPECT_TRUE(addzip("inhome", nullptr, nullptr));
    homedirectory[0] = 0;
}

// The lookup order is the newest archive, then older ones, then the disk. Each source holds its
// own version of same.cfg, so the content read tells where it came from.
TEST_F(ZipArchives, LaterArchivesShadowEarlierOnesAndTheDisk)
{
    REQUIRE_TOOL("zip");
    makezip("old.zip", {{"packages/base/same.cfg", "old"}, {"packages/base/onlyold.cfg", "only old"}});
    makezip("new.zip", {{"packages/base/same.cfg", "new"}});
    ASSERT_TRUE(runsilently("mkdir -p packages/base && printf disk > packages/base/same.cfg && printf disk2 > packages/base/disk.cfg"));
    ASSERT_TRUE(addzip("old", nullptr, nullptr));
    ASSERT_TRUE(addzip("new", nullptr, nullptr));
    bytestream *s = openfileany("packages/base/same.cfg", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readstreamall(s), "new");
    delete s;
    EXPECT_EQ(readentry("packages/base/onlyold.cfg"), "only old");
    s = openfileany("packages/base/disk.cfg", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readstreamall(s), "disk2");
    delete s;
    // a plain open and a writing open never look into archives
    s = openplainfile("packages/base/same.cfg", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readstreamall(s), "disk");
    delete s;

    // the other openers look into archives first too
    int len = 0;
    // The text comes back with a terminating zero that len does not count, and the caller frees it
    // with memfree.
    char *text = readwholefile("packages/base/same.cfg", &len, true);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "new");
    EXPECT_EQ(len, 3);
    memfree(text);
    // A null stream makes the function open the name itself, so the text stream owns the entry and
    // has to release it when deleted.
    utf8textstream *u = openutf8textfile("packages/base/onlyold.cfg", "r", nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(findziparchive("old.zip")->openfiles, 1);
    EXPECT_EQ(readstreamall(u), "only old");
    delete u;
    // the text stream opened its entry itself, so it closed it too
    EXPECT_EQ(findziparchive("old.zip")->openfiles, 0);

    // a damaged local header in the newer archive falls back to the older one
    std::string bytes = readfilebytes("new.zip");
    ASSERT_EQ(bytes.substr(0, 4), "PK\x03\x04");
    // Removed before the rewrite, as adding a loaded name again would be refused and the changed
    // bytes never read.
    ASSERT_TRUE(removezip("new"));
    // Breaks the signature of the entry's local header, while the central directory stays whole.
    // Loading therefore still succeeds, and the damage comes to light when the entry is opened.
    bytes[0] = 'X';
    writefilebytes("new.zip", bytes);
    ASSERT_TRUE(addzip("new", nullptr, nullptr));
    EXPECT_EQ(readentry("packages/base/same.cfg"), "old");
    // The failed open must leave the count at 0, or this archive could never be removed again.
    EXPECT_EQ(findziparchive("new.zip")->openfiles, 0);
}

// Of all the entries just keep.cfg is left: the folders and the empty file hold no data, and the
// third file claims a method other than stored or deflated.
TEST_F(ZipArchives, DirectoriesEmptyFilesAndOtherMethodsAreLeftOut)
{
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("python3");
    makezip("d.zip", {{"packages/base/keep.cfg", "keep"}, {"packages/base/empty.cfg", ""}, {"packages/base/other.cfg", "method twelve"}});
    // zip -r adds the directory entries as well
    ASSERT_TRUE(runsilently("cd staging_d.zip && zip -q -r ../d.zip packages"));
    // mark one entry in the central directory as bzip2 (method 12)
    writefilebytes("patch.py",
                   "import sys\n"
                   "d = bytearray(open('d.zip','rb').read())\n"
                   "i = d.find(b'PK\\x01\\x02')\n"
                   "while i >= 0:\n"
                   "    n = int.from_bytes(d[i+28:i+30], 'little')\n"
                   "    if d[i+46:i+46+n] == b'packages/base/other.cfg': d[i+10:i+12] = (12).to_bytes(2, 'little')\n"
                   "    i = d.find(b'PK\\x01\\x02', i + 4)\n"
                   "open('d.zip','wb').write(d)\n");
    ASSERT_TRUE(runsilently("python3 patch.py"));
    ASSERT_TRUE(addzip("d", nullptr, nullptr));
    EXPECT_EQ(mountednames("d.zip"), (std::vector<std::string>{"packages/base/keep.cfg"}));
}

// The comment's length is a 16-bit field, so 65535 bytes is the most it can be, and the fixed part
// of the end record before it takes 22 bytes. The loader has to search that far back from the end
// of the file.
TEST_F(ZipArchives, ArchiveCommentsUpToTheLargestAreFound)
{
    REQUIRE_TOOL("python3");
    writefilebytes("c.py",
                   "import zipfile,sys\n"
                   "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                   "z.writestr('packages/base/c.cfg', 'comment test')\n"
                   "z.comment = (sys.argv[3].encode() + b'c' * 70000)[:int(sys.argv[2])]\n"
                   "z.close()\n");
    // The third argument begins the comment, which is then padded with 'c' and cut to the length
    // in the second.
    ASSERT_TRUE(runsilently("python3 c.py c.zip 65535 comment"));
    ASSERT_GT(readfilebytes("c.zip").size(), 65535u + 22u);
    ASSERT_TRUE(addzip("c.zip", nullptr, nullptr));
    EXPECT_EQ(readentry("packages/base/c.cfg"), "comment test");
    ASSERT_TRUE(removezip("c.zip"));
    // a false signature inside the comment is nearest to the end and decides
    ASSERT_TRUE(runsilently("python3 c.py f.zip 30 PK$(printf '\\005\\006')"));
    EXPECT_FALSE(addzip("f.zip", nullptr, nullptr));
    // one byte more puts the end record out of reach
    std::string bytes = readfilebytes("c.zip");
    // The file already has the longest comment, so the added byte moves the record to 65535 + 22 +
    // 1 bytes from the end.
    writefilebytes("far.zip", bytes + "!");
    EXPECT_FALSE(addzip("far.zip", nullptr, nullptr));
    EXPECT_TRUE(consolehas("could not read directory in zip far.zip"));
}

// Directory records that claim more than the file holds must fail cleanly,
// without allocating what they claim.
TEST_F(ZipArchives, DamagedDirectoriesFailCleanly)
{
    REQUIRE_TOOL("zip");
    makezip("good.zip", {{"packages/base/a.cfg", textbytes(3000, 5)}, {"packages/base/b.cfg", textbytes(5000, 6)}});
    std::string good = readfilebytes("good.zip");
    // Found from the back, since the end record comes last; its fields are changed below at
    // offsets from this place. In it, 4 is the disk number, 8 the entries on this disk, 12 the
    // directory's size and 16 its offset.
    size_t end = good.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    size_t central = good.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // Writes the lowest byte first, as zip files do, whatever the byte order of the machine.
    auto put32 = [](std::string &s, size_t at, uint32_t v) {
        for(int i = 0; i < 4; i++)
            s[at + size_t(i)] = char(v >> (8 * i));
    };
    auto put16 = [](std::string &s, size_t at, uint32_t v) {
        s[at] = char(v);
        s[at + 1] = char(v >> 8);
    };
    struct damage
    {
        const char *what;
        std::string bytes;
    };
    std::vector<damage> cases;
    std::string d = good;
    put32(d, end + 12, 0xFFFFFFF0u);
    cases.push_back({"directory larger than the file", d});
    d = good;
    put32(d, end + 16, 0x7FFFFFF0u);
    cases.push_back({"directory past the file", d});
    d = good;
    // Starting 10 bytes before the end record with its size unchanged, the directory would reach
    // into that record.
    put32(d, end + 16, uint32_t(end - 10));
    cases.push_back({"directory overlapping its end record", d});
    d = good;
    // The entry count for this disk becomes 1 while the total stays 2.
    put16(d, end + 8, 1);
    cases.push_back({"entry counts differ", d});
    d = good;
    put16(d, end + 4, 1);
    cases.push_back({"split archive", d});
    d = good;
    put32(d, central, 0);
    cases.push_back({"first header's signature", d});
    d = good;
    put16(d, central + 28, 0xFFFF);
    cases.push_back({"name longer than the directory", d});
    // One byte less than the smallest possible end record.
    cases.push_back({"too short", good.substr(0, 21)});
    cases.push_back({"empty", ""});
    for(const damage &c : cases)
    {
        writefilebytes("bad.zip", c.bytes);
        EXPECT_FALSE(addzip("bad.zip", nullptr, nullptr)) << c.what;
        EXPECT_TRUE(consolehas("could not read directory in zip bad.zip")) << c.what;
        // A failed load must leave no archive behind; otherwise the next round would be refused as
        // already added and would test nothing.
        EXPECT_EQ(findziparchive("bad.zip"), nullptr);
    }

    // sizes and offsets that point past the file: the archive loads, the entry does not open
    d = good;
    // Offset 42 of a central header is where the local header lies. An entry whose header would be
    // past the file is dropped while loading, which leaves one of the two.
    put32(d, central + 42, 0x7FFFFF00u);
    writefilebytes("off.zip", d);
    ASSERT_TRUE(addzip("off.zip", nullptr, nullptr));
    EXPECT_EQ(findziparchive("off.zip")->entries.count, 1);
    ASSERT_TRUE(removezip("off.zip"));
    d = good;
    // Offsets 20 and 24 are the compressed and the full size. Unlike the bad offset above, these
    // pass the loading step: both entries are mounted, and a.cfg is refused on opening while b.cfg
    // still reads in full.
    put32(d, central + 20, 0x7FFFFF00u);
    put32(d, central + 24, 0x7FFFFF00u);
    writefilebytes("size.zip", d);
    ASSERT_TRUE(addzip("size.zip", nullptr, nullptr));
    EXPECT_EQ(mountednames("size.zip").size(), 2u);
    EXPECT_EQ(openzipentry("packages/base/a.cfg", "r"), nullptr);
    EXPECT_EQ(readentry("packages/base/b.cfg"), textbytes(5000, 6));
    ASSERT_TRUE(removezip("size.zip"));

    // cut anywhere: loading fails or succeeds, and reading never runs past the file
    for(size_t cut = 0; cut < good.size(); cut += 37)
    {
        // Takes 50 bytes out at each position. The step of 37 is smaller than that, so the gaps
        // overlap and each byte is missing in at least one round. The min keeps the second substr
        // from starting past the end, which would throw.
        writefilebytes("cut.zip", good.substr(0, cut) + good.substr(std::min(good.size(), cut + 50)));
        if(addzip("cut.zip", nullptr, nullptr))
        {
            for(const char *name : {"packages/base/a.cfg", "packages/base/b.cfg"})
                if(bytestream *s = openzipentry(name, "r"))
                {
                    readstreamall(s);
                    delete s;
                }
            // This also shows that no failed or partial read left an entry counted as open.
            ASSERT_TRUE(removezip("cut.zip"));
        }
    }
}

TEST_F(ZipArchives, UnsafeEntryNamesAreLeftOut)
{
    REQUIRE_TOOL("python3");
    // Several of these names would resolve to places outside packages/, one of them to
    // data/stdlib.cfg after its ".." parts are worked out.
    makepythonzip("evil.zip", {{"packages/base/ok.cfg", "ok"},
                               {"packages/base/../../data/stdlib.cfg", "shadow"},
                               {"../../outside.cfg", "climb"},
                               {"/etc/passwd", "absolute"},
                               {"packages\\base\\..\\..\\..\\x.cfg", "backslashes"},
                               {"data/stdlib.cfg", "shadow too"}});
    // A real file is put on disk because openfileany looks into archives first. Reading "ours"
    // back shows that no entry has taken over its name.
    ASSERT_TRUE(runsilently("mkdir -p data && printf ours > data/stdlib.cfg"));
    ASSERT_TRUE(addzip("evil", "", ""));
    EXPECT_EQ(mountednames("evil.zip"), (std::vector<std::string>{"packages/base/ok.cfg"}));
    bytestream *s = openfileany("data/stdlib.cfg", "r");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(readstreamall(s), "ours");
    delete s;

    // a map name from outside is checked before it reaches a path
    EXPECT_FALSE(safedataname("../../.ssh/id_rsa"));
    EXPECT_TRUE(safedataname("packages/base/ok.cfg"));
}

// The same steps run on a deflated and on a stored entry. Deflate data cannot be entered at an
// arbitrary byte, so moving back there takes more than a change of offset, and both kinds have to
// give the same result.
TEST_F(ZipArchives, SeekingInsideEntries)
{
    REQUIRE_TOOL("zip");
    std::string noise = randombytes(100000, 7), text = textbytes(120000, 8);
    makezip("s.zip", {{"packages/n.bin", noise}, {"packages/t.txt", text}}, {"packages/t.txt"});
    ASSERT_TRUE(addzip("s.zip", nullptr, nullptr));
    for(const char *name : {"packages/n.bin", "packages/t.txt"})
    {
        const std::string &data = std::string(name) == "packages/n.bin" ? noise : text;
        bytestream *s = openzipentry(name, "r");
        ASSERT_NE(s, nullptr);
        char buf[200];
        ASSERT_EQ(s->readbytes(buf, 200), 200);
        ASSERT_TRUE(s->seekto(10, SEEK_SET)) << name;
        EXPECT_EQ(s->position(), 10);
        ASSERT_EQ(s->readbytes(buf, 200), 200);
        EXPECT_EQ(std::string(buf, 200), data.substr(10, 200)) << name;
        // The position is 210 after the last read, so this goes to 50210. The next read ends at
        // 50410, and 30000 back from there is 20410.
        ASSERT_TRUE(s->seekto(50000, SEEK_CUR));
        ASSERT_EQ(s->readbytes(buf, 200), 200);
        EXPECT_EQ(std::string(buf, 200), data.substr(50210, 200)) << name;
        // backwards after the input buffer moved on
        ASSERT_TRUE(s->seekto(-30000, SEEK_CUR));
        ASSERT_EQ(s->readbytes(buf, 200), 200);
        EXPECT_EQ(std::string(buf, 200), data.substr(20410, 200)) << name;
        ASSERT_TRUE(s->seekto(-100, SEEK_END));
        EXPECT_EQ(readstreamall(s), data.substr(data.size() - 100)) << name;
        EXPECT_TRUE(s->atend());
        // Reading up to the end does not finish the stream for good: a seek clears the end state
        // and the whole entry can be read again.
        ASSERT_TRUE(s->seekto(0, SEEK_SET));
        EXPECT_FALSE(s->atend());
        EXPECT_TRUE(readstreamall(s) == data) << name;
        // 7 is none of the three seek origins, so the call is refused.
        EXPECT_FALSE(s->seekto(0, 7));
        delete s;
    }
    // stored entries clamp; deflated ones refuse negative targets and end past the size
    bytestream *s = openzipentry("packages/t.txt", "r");
    ASSERT_TRUE(s->seekto(-10, SEEK_SET));
    EXPECT_EQ(s->position(), 0);
    ASSERT_TRUE(s->seekto(10, SEEK_END));
    EXPECT_EQ(s->position(), int64_t(text.size()));
    delete s;
    s = openzipentry("packages/n.bin", "r");
    EXPECT_FALSE(s->seekto(-10, SEEK_SET));
    // The seek itself succeeds, but it uses up the deflate data and closes the stream to further
    // use: the position becomes -1 and even a seek to 0 fails. Reading exactly to the end, as
    // above, still allows going back.
    ASSERT_TRUE(s->seekto(int64_t(noise.size()) + 5, SEEK_SET));
    char c;
    EXPECT_EQ(s->readbytes(&c, 1), 0);
    EXPECT_TRUE(s->atend());
    EXPECT_EQ(s->position(), -1);
    EXPECT_FALSE(s->seekto(0, SEEK_SET));
    delete s;
}

TEST_F(ZipArchives, CorruptDeflateDataEndsTheEntry)
{
    REQUIRE_TOOL("zip");
    std::string text = textbytes(80000, 9);
    makezip("c.zip", {{"packages/c.txt", text}});
    std::string good = readfilebytes("c.zip");
    ASSERT_EQ(good.substr(0, 4), "PK\x03\x04");
    // The deflate data follows the local header's 30 fixed bytes, the name and the extra field,
    // whose lengths are at offsets 26 and 28. The name here has 14 characters, so without an extra
    // field the data starts at 44.
    size_t data = 30 + (uint8_t(good[26]) | uint8_t(good[27]) << 8) + (uint8_t(good[28]) | uint8_t(good[29]) << 8);
    // a final block of the reserved type: inflate must fail at once
    std::string bad = good;
    // The lowest bit marks the last block and the next two give its type; 7 sets all three, and
    // type 3 is reserved.
    bad[data] = char(0x07);
    writefilebytes("c.zip", bad);
    ASSERT_TRUE(addzip("c.zip", nullptr, nullptr));
    // The inflate error is looked for on the console below, so debug lines are switched on before
    // the entry is read.
    dbgzip = 1;
    bytestream *s = openzipentry("packages/c.txt", "r");
    ASSERT_NE(s, nullptr);
    std::string got = readstreamall(s);
    EXPECT_EQ(got.size(), 0u);
    EXPECT_TRUE(s->atend());
    EXPECT_EQ(s->position(), -1);
    EXPECT_FALSE(s->seekto(0, SEEK_SET));
    EXPECT_TRUE(consolehas("inflate error: data error"));
    delete s;
    EXPECT_EQ(findziparchive("c.zip")->openfiles, 0);
    ASSERT_TRUE(removezip("c.zip"));
    dbgzip = 0;

    // damage in the middle: reading stops early or yields other bytes, and ends
    std::mt19937 rng(11);
    ASSERT_GT(good.size(), data + 400);
    // The offsets changed below run from data + 100 to 201 bytes before the end of the file. The
    // directory of this single entry and the end record take less than that, so loading and
    // opening must still succeed.
    size_t span = good.size() - data - 300; // the deflate data, short of the directory
    for(int round = 0; round < 30; round++)
    {
        bad = good;
        // The XOR value is never 0, so each step really changes the byte it hits.
        for(int k = 0; k < 3; k++)
            bad[data + 100 + rng() % span] ^= char(1 + rng() % 255);
        writefilebytes("c.zip", bad);
        ASSERT_TRUE(addzip("c.zip", nullptr, nullptr));
        s = openzipentry("packages/c.txt", "r");
        ASSERT_NE(s, nullptr);
        // What was read is ignored, as damaged data may still decode to something. What counts is
        // that reading comes to an end.
        readstreamall(s, 999);
        EXPECT_TRUE(s->atend());
        delete s;
        ASSERT_TRUE(removezip("c.zip"));
    }
}

TEST_F(ZipArchives, RemovingWaitsForOpenEntries)
{
    REQUIRE_TOOL("zip");
    makezip("r.zip", {{"packages/r.cfg", "r"}});
    ASSERT_TRUE(addzip("r.zip", nullptr, nullptr));
    bytestream *s = openzipentry("packages/r.cfg", "r");
    ASSERT_NE(s, nullptr);
    // An open stream still needs its archive, so removal is refused and changes nothing: the
    // archive stays in the list and the stream below reads on.
    EXPECT_FALSE(removezip("r.zip"));
    EXPECT_TRUE(consolehas("zip r.zip has open files"));
    EXPECT_NE(findziparchive("r.zip"), nullptr);
    EXPECT_EQ(readstreamall(s), "r");
    delete s;
    EXPECT_TRUE(removezip("r.zip"));
    EXPECT_EQ(findziparchive("r.zip"), nullptr);
    EXPECT_EQ(openzipentry("packages/r.cfg", "r"), nullptr);
}

TEST_F(ZipArchives, ListingMountedFiles)
{
    REQUIRE_TOOL("zip");
    makezip("l.zip", {{"packages/base/a.ogz", "a"}, {"packages/base/b.ogz", "b"}, {"packages/base/sub/c.ogz", "c"}, {"packages/base/d.cfg", "d"}, {"packages/base/.ogz", "e"}});
    makezip("l2.zip", {{"packages/base/z.ogz", "z"}});
    ASSERT_TRUE(addzip("l.zip", nullptr, nullptr));
    ASSERT_TRUE(addzip("l2.zip", nullptr, nullptr));
    dynarray<char *> list;
    // Returns how many archives have the directory, not how many files were listed: 2 here for
    // three names. With an extension given, the names come without it, and ".ogz" is skipped as
    // nothing would be left of it. Files in sub/ are not listed.
    EXPECT_EQ(listzipfiles("packages/base", "ogz", list), 2);
    EXPECT_EQ(takesortedtexts(list), (std::vector<std::string>{"a", "b", "z"}));
    EXPECT_EQ(listzipfiles("packages/base/", nullptr, list), 2);
    EXPECT_EQ(takesortedtexts(list), (std::vector<std::string>{".ogz", "a.ogz", "b.ogz", "d.cfg", "z.ogz"}));
    EXPECT_EQ(listzipfiles("packages/nothing", nullptr, list), 0);
    EXPECT_EQ(list.count, 0);
    // across all places, the archives count once each
    ASSERT_TRUE(runsilently("mkdir -p packages/base && touch packages/base/disk.ogz"));
    // The disk's own directory is the third place, next to the two archives.
    EXPECT_EQ(listallfiles("packages/base", "ogz", list), 3);
    EXPECT_EQ(takesortedtexts(list), (std::vector<std::string>{"a", "b", "disk", "z"}));
}

TEST_F(ZipArchives, GzipMembersInsideArchives)
{
    REQUIRE_TOOL("zip");
    REQUIRE_TOOL("gzip");
    std::string text = textbytes(50000, 10);
    writefilebytes("map.txt", text);
    ASSERT_TRUE(runsilently("mkdir -p stage/packages/base && gzip -9 -c map.txt > stage/packages/base/m.ogz"));
    // Stored without compression, so the entry holds the gzip file's bytes just as they are.
    ASSERT_TRUE(runsilently("cd stage && zip -q -0 ../g.zip packages/base/m.ogz"));
    ASSERT_TRUE(addzip("g.zip", nullptr, nullptr));
    gzipstream *gz = opengzipfile("packages/base/m.ogz", "rb", nullptr, 9);
    ASSERT_NE(gz, nullptr);
    // This is the size of the unpacked text, not that of the entry in the archive.
    EXPECT_EQ(gz->totalsize(), int64_t(text.size()));
    EXPECT_TRUE(readstreamall(gz) == text);
    // Reading to the end does not close the entry; it stays counted until the gzip stream is
    // deleted.
    EXPECT_EQ(findziparchive("g.zip")->openfiles, 1);
    delete gz;
    // the stream owned its entry and closed it
    EXPECT_EQ(findziparchive("g.zip")->openfiles, 0);
}

TEST_F(ZipArchives, DebugLinesAndScriptRegistration)
{
    REQUIRE_TOOL("zip");
    // Forty equal letters shrink well, so the zip tool deflates them and does not store them.
    std::string content(40, 'a');
    makezip("dbg.zip", {{"packages/d.cfg", content}});
    dbgzip = 1;
    ASSERT_TRUE(addzip("dbg.zip", nullptr, nullptr));
    bool listed = false;
    for(int i = 0; i < consolelines.count && i < 5; i++)
        listed |= !strncmp(consolelines[i].text, "dbg.zip: file packages/d.cfg, size 40, compress 8, flags ", 57);
    EXPECT_TRUE(listed);
    EXPECT_EQ(readentry("packages/d.cfg"), content);
    EXPECT_TRUE(consolehas("packages/d.cfg: zfile.total_out 40, info->size 40"));
    ASSERT_TRUE(removezip("dbg.zip"));
    dbgzip = 0;

    identifier *add = findident("addzip"), *remove = findident("removezip"), *var = findident("dbgzip");
    ASSERT_TRUE(add && remove && var);
    EXPECT_EQ(add->kind, ID_COMMAND);
    EXPECT_STREQ(add->signature, "sss");
    EXPECT_EQ(remove->kind, ID_COMMAND);
    EXPECT_STREQ(remove->signature, "s");
    EXPECT_EQ(var->kind, ID_INTVAR);
    // The script variable points at dbgzip itself, so setting it from a script takes effect
    // without a copy, within the limits 0 and 1.
    EXPECT_EQ(var->intstore, &dbgzip);
    EXPECT_EQ(var->minint, 0);
    EXPECT_EQ(var->maxint, 1);
    // the commands reach the archive functions
    void *args[3] = {(void *)"dbg", (void *)"", (void *)""};
    add->caller(add->handler, args);
    EXPECT_NE(findziparchive("dbg.zip"), nullptr);
    remove->caller(remove->handler, args);
    EXPECT_EQ(findziparchive("dbg.zip"), nullptr);
}
