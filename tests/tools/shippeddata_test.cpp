// The data the tools/ scripts make: run again they write the committed files byte for byte, and outside programs read every texture, sound, music track and map as what it claims to be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/outsidetool.h"

namespace
{

namespace fs = std::filesystem;

const fs::path root = PROJECT_SOURCE_DIR;

// The names of the files with the extension in the directory.
std::set<std::string> filesin(const fs::path &dir, const std::string &extension)
{
    std::set<std::string> names;
    if(fs::is_directory(dir))
        for(const fs::directory_entry &e : fs::directory_iterator(dir))
            if(e.path().extension() == extension)
                names.insert(e.path().filename().string());
    return names;
}

TEST(ShippedData, TheGeneratorsRemakeTheCommittedTexturesAndSounds)
{
    if(!havecommand("/usr/bin/python3") || !havecommand("oggenc"))
        GTEST_SKIP() << "python3 and oggenc are needed";
    struct generator
    {
        const char *script;
        const char *directory; // what it writes, under the root
        const char *extension;
    };
    const generator generators[] = {
        {"tools/maketexturedata.py", "packages/textures", ".png"},
        {"tools/makesounddata.py", "packages/sounds", ".wav"},
        {"tools/makemusicdata.py", "packages/music", ".ogg"},
        {"tools/makeparticledata.py", "packages/particles", ".png"},
    };
    for(const generator &g : generators)
    {
        SCOPED_TRACE(g.script);
        scratchdir out;
        ASSERT_TRUE(runsilently("/usr/bin/python3 " + shellquote((root / g.script).string()) + " " + shellquote(out.path.string())));
        const std::set<std::string> made = filesin(out.path / g.directory, g.extension);
        std::set<std::string> committed = filesin(root / g.directory, g.extension);
        // the fallback texture is the engine's, made by tools/makedata.py
        committed.erase("notexture.png");
        EXPECT_EQ(made, committed);
        for(const std::string &name : made)
            EXPECT_EQ(readfilebytes((out.path / g.directory / name).string()), readfilebytes((root / g.directory / name).string())) << name;
    }
    // the sound script writes the registrations too
    scratchdir out;
    ASSERT_TRUE(runsilently("/usr/bin/python3 " + shellquote((root / "tools/makesounddata.py").string()) + " " + shellquote(out.path.string())));
    EXPECT_EQ(readfilebytes((out.path / "data/sounds.cfg").string()), readfilebytes((root / "data/sounds.cfg").string()));
}

TEST(ShippedData, OutsideProgramsReadEveryTextureSoundAndMap)
{
    if(!havecommand("identify") || !havecommand("soxi") || !havecommand("gzip"))
        GTEST_SKIP() << "ImageMagick, sox and gzip are needed";
    for(const std::string &name : filesin(root / "packages/textures", ".png"))
    {
        std::string size;
        ASSERT_TRUE(runcommand("identify -format '%wx%h' " + shellquote((root / "packages/textures" / name).string()), size)) << name;
        if(name != "notexture.png")
        {
            EXPECT_EQ(size, "128x128") << name;
        }
    }
    const std::set<std::string> sounds = filesin(root / "packages/sounds", ".wav");
    ASSERT_FALSE(sounds.empty());
    for(const std::string &name : sounds)
    {
        // soxi answers one question per run
        const std::string path = shellquote((root / "packages/sounds" / name).string());
        std::string rate, channels, seconds;
        ASSERT_TRUE(runcommand("soxi -r " + path, rate) && runcommand("soxi -c " + path, channels) && runcommand("soxi -D " + path, seconds)) << name;
        EXPECT_EQ(atoi(rate.c_str()), 22050) << name;
        EXPECT_EQ(atoi(channels.c_str()), 1) << name;
        EXPECT_GT(atof(seconds.c_str()), 0.05) << name;
        EXPECT_LT(atof(seconds.c_str()), 2.0) << name;
    }
    const std::set<std::string> maps = filesin(root / "packages/base", ".ogz"), graphs = filesin(root / "packages/base", ".wpt");
    ASSERT_FALSE(maps.empty());
    for(const std::string &map : maps)
    {
        const std::string stem = fs::path(map).stem().string();
        EXPECT_TRUE(runsilently("gzip -t " + shellquote((root / "packages/base" / map).string()))) << map;
        std::string head;
        ASSERT_TRUE(runcommand("gzip -dc " + shellquote((root / "packages/base" / map).string()) + " | head -c 4", head)) << map;
        EXPECT_EQ(head, "OCTA") << map;
        // each map has its waypoints and its settings beside it
        ASSERT_TRUE(graphs.count(stem + ".wpt")) << map;
        EXPECT_TRUE(runsilently("gzip -t " + shellquote((root / "packages/base" / (stem + ".wpt")).string()))) << map;
        ASSERT_TRUE(runcommand("gzip -dc " + shellquote((root / "packages/base" / (stem + ".wpt")).string()) + " | head -c 4", head)) << map;
        EXPECT_EQ(head, "OWPT") << map;
        EXPECT_TRUE(fs::exists(root / "packages/base" / (stem + ".cfg"))) << map;
    }
    // the music: two tracks of a minute or more that loop cleanly, the last
    // sample running on into the first as the samples around it do
    for(const char *track : {"menu.ogg", "game.ogg"})
    {
        const std::string path = shellquote((root / "packages/music" / track).string());
        std::string seconds, pcm;
        ASSERT_TRUE(runcommand("soxi -D " + path, seconds)) << track;
        EXPECT_GE(atof(seconds.c_str()), 60.0) << track;
        ASSERT_TRUE(runcommand("sox " + path + " -t raw -e signed -b 16 -c 1 -", pcm)) << track;
        const size_t n = pcm.size() / 2;
        ASSERT_GE(n, 22050u * 60) << track;
        const int16_t *v = reinterpret_cast<const int16_t *>(pcm.data());
        double steps = 0;
        for(size_t i = 1; i < n; i++)
            steps += fabs(double(v[i]) - double(v[i - 1]));
        const double join = fabs(double(v[0]) - double(v[n - 1]));
        EXPECT_LT(join, 4 * steps / double(n - 1) + 64) << track << ": the loop jumps where it starts again";
    }
    // a few MB in all
    uintmax_t bytes = 0;
    for(const char *dir : {"packages/textures", "packages/sounds", "packages/music", "packages/base"})
        for(const fs::directory_entry &e : fs::directory_iterator(root / dir))
            bytes += e.file_size();
    EXPECT_LT(bytes, uintmax_t(4) << 20);
}

} // namespace
