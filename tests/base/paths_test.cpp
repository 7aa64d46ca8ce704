// Path texts, the home and package directories, the data-file search and directory listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/paths.h"
#include "tests/support/outsidetool.h"
#include "tests/support/streamtesting.h"

// Sets HOME for one test and puts the old value back.
class homeenvironment
{
public:
    // A null value removes HOME for the lifetime of the object, which differs from setting it to
    // an empty text; the tests below use both.
    explicit homeenvironment(const char *value)
    {
        const char *old = getenv("HOME");
        // An unset HOME and an empty one are kept apart here, since an empty saved text alone
        // could not tell the destructor which of them to restore.
        hadold = old != nullptr;
        // The text is copied because the pointer from getenv may stop being valid once setenv or
        // unsetenv changes the variable.
        if(old)
            saved = old;
        if(value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
    }
    ~homeenvironment()
    {
        if(hadold)
            setenv("HOME", saved.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    bool hadold = false;
    std::string saved;
};

// Every test starts without home and package directories.
class DataPaths : public testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The home directory and the package list are globals, so a test that left them set would
    // change what later tests in the same process find. Clearing before and after covers both
    // directions.
    static void reset()
    {
        homedirectory[0] = 0;
        freepackagedirectories();
    }
};

static std::string normalised(const char *text)
{
    // The path is edited in place, so a literal has to be copied into a writable buffer first. The
    // return converts the result to std::string, which outlives buf.
    fixedtext buf;
    copytext(buf, text);
    return normalisepath(buf);
}

TEST(PathTexts, Normalisation)
{
    // Normalisation makes a single pass. In "a/b/c/../../d" the first ".." removes "c", while the
    // second stays, giving "a/b/../d". A ".." at the very end, as in "a/..", is not folded either,
    // and a leading ".." has nothing before it to remove. Command texts in angle brackets stay in
    // front, and '&' starts a new path within the same text.
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"./a/./b", "a/b"},
        {"a\\b\\..\\c", "a/c"},
        {"../../a", "../../a"},
        {"a/../../b", "../b"},
        {"/a/./b", "/a/b"},
        {"a/..", "a/.."},
        {"./", ""},
        {"a/b/c/../../d", "a/b/../d"},
        {"a/b/../../c", "a/../c"},
        {"<noff>a/../b", "<noff>b"},
        {"<mad:0.5/0.5>x/./y", "<mad:0.5/0.5>x/y"},
        {"x/../y&p\\q/./r", "y&p/q/r"},
        // an unterminated texture command stops normalisation there
        {"a/./b&<bad\\x/./y&c/./d", "a/b&<bad\\x/./y&c/./d"},
        {"packages/base/map.ogz", "packages/base/map.ogz"},
        {"", ""},
    };
    for(const auto &c : cases)
        EXPECT_EQ(normalised(c.in), c.out) << c.in;
    EXPECT_STREQ(normalisepathcopy("x/./y"), "x/y");
}

TEST(PathTexts, DirpartJoinAndDirectoryNames)
{
    EXPECT_STREQ(dirpart("abc"), "");
    // The root slash is not kept: a file directly under "/" gives the same empty directory part as
    // a bare name.
    EXPECT_STREQ(dirpart("/abc"), "");
    EXPECT_STREQ(dirpart("a/b/c"), "a/b");
    EXPECT_STREQ(dirpart("a\\b"), "a");

    EXPECT_STREQ(joinrelpath("packages/models/x", "skin.png", "<stub>", nullptr), "<stub>packages/models/x/skin.png");
    // The command at the front of the file name has to move ahead of the directory, or it would
    // end up in the middle of the path. The fourth argument follows it, and the directory comes
    // after both.
    EXPECT_STREQ(joinrelpath("packages", "<noff>water.png", nullptr, "<ffskip><premul>"), "<noff><ffskip><premul>packages/water.png");
    EXPECT_STREQ(joinrelpath(nullptr, "a.png", nullptr, nullptr), "a.png");
    // "dir/" and 300 letters would make 304 characters. The result is cut to 259, which with the
    // terminator fills 260 bytes.
    std::string longname(300, 'n');
    EXPECT_EQ(strlen(joinrelpath("dir", longname.c_str(), nullptr, nullptr)), 259u);

    fixedtext dir = "maps\\x/./";
    // The path becomes "maps/x/", 7 characters, and the slash that was already there is counted.
    EXPECT_EQ(fixdirectoryname(dir), 7);
    EXPECT_STREQ(dir, "maps/x/");
    fixedtext bare = "packages";
    // Here the slash is added, yet the result is 8, the length before it was appended; the text
    // itself is then 9 characters long.
    EXPECT_EQ(fixdirectoryname(bare), 8);
    EXPECT_STREQ(bare, "packages/");
    fixedtext empty = "";
    // An empty name must stay empty, because adding a slash would turn it into the root directory.
    EXPECT_EQ(fixdirectoryname(empty), 0);
    EXPECT_STREQ(empty, "");
}

TEST(PathTexts, SafeDataNames)
{
    // A ".." component is refused even where the path would stay inside, as in "a/../b", and so
    // are absolute and empty names. Backslashes count as separators. "..hidden" passes because the
    // two dots are just the start of a longer component.
    const struct
    {
        const char *name;
        bool safe;
    } cases[] = {
        {"packages/base/map.ogz", true},
        {"mymap", true},
        {"a/../b", false},
        {"packages/../data/x", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"base/../../../etc/passwd", false},
        {"/etc/passwd", false},
        {"\\etc\\passwd", false},
        {"x\\..\\..\\y", false},
        {"", false},
        {"./", true},
        {"a/./b", true},
        {"..hidden/file", true},
    };
    for(const auto &c : cases)
        EXPECT_EQ(safedataname(c.name), c.safe) << c.name;
}

TEST_F(DataPaths, HomeDirectoryExpandsHomeAndEndsWithASlash)
{
    {
        // The inner scopes make each HOME value end before the next one is set, so the objects
        // restore the variable in the right order.
        homeenvironment env("/home/u");
        EXPECT_STREQ(sethomedirectory("~/.game"), "/home/u/.game/");
        EXPECT_STREQ(homedirectory, "/home/u/.game/");
        // Both spellings, "~" and "$HOME", are expanded, and the result is normalised before the
        // slash is added.
        EXPECT_STREQ(sethomedirectory("$HOME/x/./y"), "/home/u/x/y/");
        EXPECT_STREQ(sethomedirectory("/srv/plain"), "/srv/plain/");
        fixedtext buf;
        copytext(buf, "a~b");
        // The marker is replaced wherever it stands, not just at the start: "a", "/home/u" and "b"
        // are joined without any separator.
        EXPECT_TRUE(expandhome(buf, 260, "a~b"));
        EXPECT_STREQ(buf, "a/home/ub");
        // a marker beyond the limit is left alone
        copytext(buf, "abc~");
        // The '~' is at index 3, which a limit of 3 no longer covers. Finding nothing to expand
        // still counts as success.
        EXPECT_TRUE(expandhome(buf, 3, "abc~"));
        EXPECT_STREQ(buf, "abc~");
    }
    {
        homeenvironment env(nullptr);
        // Without HOME the marker cannot be expanded, so the call fails and the directory set in
        // the scope above stays in force.
        EXPECT_EQ(sethomedirectory("~/.game"), nullptr);
        EXPECT_STREQ(homedirectory, "/srv/plain/");
        EXPECT_EQ(addpackagedirectory("$HOME/pk"), nullptr);
        EXPECT_EQ(packagedirectories.count, 0);
    }
    {
        // An empty HOME makes "~" fail just as an unset one does.
        homeenvironment env("");
        EXPECT_EQ(sethomedirectory("~"), nullptr);
    }
    EXPECT_EQ(sethomedirectory(""), nullptr);
    // "./" normalises to nothing, so it is refused like the empty name before it.
    EXPECT_EQ(sethomedirectory("./"), nullptr);
    // no room left for the trailing slash
    std::string toolong(259, 'd');
    // 259 characters and the terminator already fill the 260 bytes of a path buffer.
    EXPECT_EQ(sethomedirectory(toolong.c_str()), nullptr);
    EXPECT_STREQ(homedirectory, "/srv/plain/");
}

TEST_F(DataPaths, PackageDirectoriesSplitAtAWholePackagesComponent)
{
    // The returned text is the part before "packages". What follows is kept as the filter, so
    // "/srv/game/packages/base/" becomes the 10-character directory "/srv/game/" and the
    // 14-character filter "packages/base/".
    EXPECT_STREQ(addpackagedirectory("/srv/game/packages/base/"), "/srv/game/");
    EXPECT_STREQ(addpackagedirectory("/x/mypackages/"), "/x/mypackages/");
    EXPECT_STREQ(addpackagedirectory("packages/x"), "packages/x/");
    // The first "packages" here is just the beginning of "packagesfoo", so the split happens at
    // the later, whole component.
    EXPECT_STREQ(addpackagedirectory("/a/packagesfoo/packages/"), "/a/packagesfoo/");
    // The entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(packagedirectories.count, 4);
    EXPECT_STREQ(packagedirectories[0].filter, "packages/base/");
    EXPECT_EQ(packagedirectories[0].filterlen, 14);
    EXPECT_EQ(packagedirectories[0].dirlen, 10);
    EXPECT_EQ(packagedirectories[1].filter, nullptr);
    EXPECT_EQ(packagedirectories[1].filterlen, 0);
    // at the very start "packages" is not preceded by '/'
    EXPECT_EQ(packagedirectories[2].filter, nullptr);
    EXPECT_STREQ(packagedirectories[3].filter, "packages/");
}

// The path must contain a '/': without one, rfind finds nothing and the whole name would be
// created as a directory, leaving no place for the file.
static void makefile(const std::string &path)
{
    std::string dir = path.substr(0, path.rfind('/'));
    ASSERT_TRUE(runsilently("mkdir -p " + shellquote(dir)));
    writefilebytes(path, "x");
}

TEST_F(DataPaths, ReadingSearchesHomeThenPackagesInOrderThenTheName)
{
    scratchdir tmp;
    // pk2 ends in "packages/base/", so adding it makes an entry with a filter, while pk1 is taken
    // whole.
    std::string home = tmp.file("") + "home/", pk1 = tmp.file("") + "one/", pk2 = tmp.file("") + "two/packages/base/";
    makefile(home + "data/h.cfg");
    makefile(pk1 + "packages/base/a.ogz");
    makefile(pk1 + "data/p.cfg");
    makefile(tmp.file("") + "two/packages/base/a.ogz");
    makefile(tmp.file("") + "two/packages/base/b.ogz");
    makefile(tmp.file("") + "two/data/x.cfg");
    ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
    // The order of these two calls decides the search order, and "a.ogz" exists in both places to
    // show it.
    ASSERT_NE(addpackagedirectory(pk1.c_str()), nullptr);
    ASSERT_NE(addpackagedirectory(pk2.c_str()), nullptr);

    EXPECT_EQ(std::string(resolvepath("data/h.cfg", "r")), home + "data/h.cfg");
    // the first package directory that has the file wins
    EXPECT_EQ(std::string(resolvepath("packages/base/a.ogz", "rb")), pk1 + "packages/base/a.ogz");
    // The first package directory lacks this file, so the search goes on to the second, whose
    // filter matches the start of the name.
    EXPECT_EQ(std::string(resolvepath("packages/base/b.ogz", "rb")), tmp.file("") + "two/packages/base/b.ogz");
    EXPECT_EQ(std::string(resolvepath("data/p.cfg", "r")), pk1 + "data/p.cfg");
    // the second directory's filter leaves data/ out
    EXPECT_STREQ(resolvepath("data/x.cfg", "r"), "data/x.cfg");
    EXPECT_STREQ(resolvepath("nowhere.cfg", "r"), "nowhere.cfg");

    // the home directory comes first even when a package has the file too
    makefile(home + "packages/base/a.ogz");
    // This name resolved to the first package directory a moment ago; a file created since then is
    // found at once.
    EXPECT_EQ(std::string(resolvepath("packages/base/a.ogz", "rb")), home + "packages/base/a.ogz");
}

TEST_F(DataPaths, WritingGoesHomeAndCreatesTheDirectories)
{
    // With no home directory set, a name opened for writing comes back unchanged.
    EXPECT_STREQ(resolvepath("config.cfg", "w"), "config.cfg");
    EXPECT_STREQ(resolvepath("a/b/c.cfg", "a"), "a/b/c.cfg");

    scratchdir tmp;
    std::string home = tmp.file("") + "home/";
    ASSERT_NE(sethomedirectory(home.c_str()), nullptr);
    std::string path = resolvepath("packages/base/new/map.ogz", "wb");
    EXPECT_EQ(path, home + "packages/base/new/map.ogz");
    struct stat st;
    // The directories have to exist before the file is opened, because fopen creates the file but
    // not its parents.
    ASSERT_EQ(stat((home + "packages/base/new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // a doubled slash still gives every directory
    path = resolvepath("x//y/z.txt", "w");
    EXPECT_EQ(stat((home + "x/y").c_str(), &st), 0);
    // an existing writable directory is used as it is
    EXPECT_EQ(std::string(resolvepath("packages/base/other.ogz", "w")), home + "packages/base/other.ogz");
}

TEST_F(DataPaths, AccessAndDirectoryCreation)
{
    scratchdir tmp;
    // The names below are relative, so they refer to the scratch directory while this object
    // lives.
    workingdirectory cwd(tmp.path);
    writefilebytes("here.txt", "x");
    EXPECT_TRUE(canaccessfile("here.txt", "r"));
    EXPECT_FALSE(canaccessfile("missing.txt", "r"));
    // a file of the working directory has an empty directory part
    EXPECT_TRUE(canaccessfile("new.txt", "w"));
    EXPECT_FALSE(canaccessfile("nodir/new.txt", "w"));
    EXPECT_TRUE(makedirectory("made/"));
    EXPECT_TRUE(canaccessfile("made/new.txt", "a"));
    // The directory was made two steps earlier, and an existing one counts as failure.
    EXPECT_FALSE(makedirectory("made"));
    EXPECT_FALSE(makedirectory(""));
}

TEST_F(DataPaths, ListingFiltersByExtension)
{
    scratchdir tmp;
    workingdirectory cwd(tmp.path);
    ASSERT_EQ(mkdir("maps", 0777), 0);
    // Names that must not match "ogz" are mixed in: another letter case, a further extension
    // behind it, and an extension with no name before it.
    for(const char *name : {"maps/a.ogz", "maps/b.OGZ", "maps/c.ogz.bak", "maps/.ogz", "maps/dd.ogz"})
        writefilebytes(name, "x");
    dynarray<char *> list;
    EXPECT_TRUE(listdirectory("maps", true, "ogz", list));
    // With an extension given, the names come back without it.
    EXPECT_EQ(takesortedtexts(list), (std::vector<std::string>{"a", "dd"}));
    EXPECT_TRUE(listdirectory((tmp.file("") + "maps").c_str(), false, nullptr, list));
    // With a null extension nothing is filtered or cut off, so "." and ".." are listed too.
    EXPECT_EQ(takesortedtexts(list), (std::vector<std::string>{".", "..", ".ogz", "a.ogz", "b.OGZ", "c.ogz.bak", "dd.ogz"}));
    EXPECT_FALSE(listdirectory("nothere", true, nullptr, list));
    // Zero shows two things: taking the texts emptied the list, and the failed listing added
    // nothing.
    EXPECT_EQ(list.count, 0);
}

TEST_F(DataPaths, ListingAcrossPlaces)
{
    scratchdir tmp;
    workingdirectory cwd(tmp.path);
    makefile(tmp.file("") + "packages/base/w.ogz");
    makefile(tmp.file("") + "home/packages/base/h.ogz");
    makefile(tmp.file("") + "pk/packages/base/p.ogz");
    makefile(tmp.file("") + "other/packages/base/o.ogz");
    ASSERT_NE(sethomedirectory((tmp.file("") + "home").c_str()), nullptr);
    ASSERT_NE(addpackagedirectory((tmp.file("") + "pk/packages/base").c_str()), nullptr);
    // This filter, "packages/models/", keeps "o.ogz" out of the first listing although the file is
    // there on disk.
    ASSERT_NE(addpackagedirectory((tmp.file("") + "other/packages/models").c_str()), nullptr);

    dynarray<char *> list;
    EXPECT_EQ(listallfiles("packages/base/", "ogz", list), 3);
    // "w" comes from the working directory, which is listed besides the home and package
    // directories.
    EXPECT_EQ(takesortedtexts(list), (std::vector<std::string>{"h", "p", "w"}));
    // "packages" matches the filter "packages/" but not "packages/base/"
    ASSERT_NE(addpackagedirectory((tmp.file("") + "other/packages").c_str()), nullptr);
    EXPECT_EQ(listallfiles("packages", nullptr, list), 3);
    std::vector<std::string> names = takesortedtexts(list);
    // The three come from the working directory, the home directory and "other"; "pk" is left out
    // because its filter is "packages/base/".
    EXPECT_EQ(std::count(names.begin(), names.end(), "base"), 3);
}
