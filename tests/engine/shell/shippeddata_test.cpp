// The data the game ships, loaded by the real client under its own Xvfb: every shipped map loads in its modes without an error line, and a missing or broken data file gives one clear error while the rest of the start-up goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/clientrun.h"
#include "tests/support/virtualdisplay.h"

namespace
{

// Lines of the log that hold the text.
int linescontaining(const std::string &log, const std::string &text)
{
    std::istringstream in(log);
    std::string line;
    int n = 0;
    while(std::getline(in, line))
        n += line.find(text) != std::string::npos;
    return n;
}

// Words that every error or warning line of the client holds one of.
const char *const troublewords[] = {"could not", "cannot", "failed", "error", "damaged", "unknown", "warning", "not supported", "missing", "unregistered", "malformatted"};

class ShippedData : public testing::Test
{
protected:
    void SetUp() override
    {
        display = std::make_unique<virtualdisplay>("640x480x24");
        if(!display->running())
            FAIL() << "no virtual display: " << display->failure;
    }

    std::unique_ptr<virtualdisplay> display;
};

TEST_F(ShippedData, EveryShippedMapLoadsInItsModesWithoutAnErrorLine)
{
    struct mapcase
    {
        const char *map;
        int mode;
        const char *title;
    };
    const mapcase cases[] = {
        {"courtyard", 0, "Courtyard"},
        {"courtyard", 2, "Courtyard"},
        {"fortress", 11, "Fortress"},
        {"fortress", 9, "Fortress"},
        {"crypt", -3, "Crypt"},
        {"catacomb", -3, "Catacomb"},
    };
    for(const mapcase &c : cases)
    {
        SCOPED_TRACE(std::string(c.map) + " in mode " + std::to_string(c.mode));
        clientrun client;
        const std::string script = "mode " + std::to_string(c.mode) + "; map " + c.map +
                                   "; sleep 2000 [echo (concat LOADED (mapname) (getmode)); quit]";
        clientresult r = client.run({"-t0", "-w640", "-h480", "-x" + script}, 120);
        ASSERT_TRUE(r.exited) << r.out;
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(r.haslog(std::string("read map packages/base/") + c.map + ".ogz") || r.out.find(std::string("read map packages/base/") + c.map + ".ogz (") != std::string::npos) << r.out;
        EXPECT_TRUE(r.haslog("LOADED " + std::string(c.map) + " " + std::to_string(c.mode))) << r.out;
        EXPECT_EQ(linescontaining(r.out, c.title), 1) << "the map's own settings ran once\n" << r.out;
        for(const char *word : troublewords)
            EXPECT_EQ(linescontaining(r.out, word), 0) << word << "\n" << r.out;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    }
}

// Each case breaks one file of a copy of the data; the client names it in
// one error line (per use), still reaches the end of its script, and the
// files after the broken one still ran.
TEST_F(ShippedData, AMissingOrBrokenDataFileGivesOneClearErrorAndStartUpGoesOn)
{
    struct brokencase
    {
        const char *file;   // under the data copy
        bool remove;        // else cut to 32 bytes
        const char *script; // what uses it
        const char *error;  // the one line naming it
    };
    const brokencase cases[] = {
        {"data/sounds.cfg", true, "", "could not read \"data/sounds.cfg\""},
        {"data/menus.cfg", true, "", "could not read \"data/menus.cfg\""},
        {"data/default_map_settings.cfg", true, "mode 1; map courtyard", nullptr},
        {"packages/textures/bricks.png", false, "mode 0; map courtyard", "could not load texture packages/textures/bricks.png"},
        {"packages/sounds/jump.wav", false, "sound 0", "failed to load sample: packages/sounds/jump"},
        {"packages/base/crypt.wpt", false, "mode 0; map crypt; addbot 50", nullptr},
        {"packages/base/fortress.ogz", false, "mode 11; map fortress", "map packages/base/fortress.ogz has malformatted header"},
    };
    for(const brokencase &c : cases)
    {
        SCOPED_TRACE(c.file);
        clientrun client;
        const std::filesystem::path data = client.copydata();
        const std::filesystem::path broken = data / c.file;
        if(c.remove)
            std::filesystem::remove(broken);
        else
            writefilebytes(broken.string(), readfilebytes(broken.string()).substr(0, 32));
        const std::string script = std::string(c.script) + "; sleep 2000 [echo (concat AFTER (getbind W) (getbind ESCAPE)); quit]";
        clientresult r = client.run({"-t0", "-w640", "-h480", "-x" + script}, 120);
        ASSERT_TRUE(r.exited) << r.out;
        EXPECT_EQ(r.status, 0) << r.out;
        // the controls of data/defaults.cfg, which runs after every data file but the game's script
        EXPECT_TRUE(r.haslog("AFTER forward togglemainmenu")) << r.out;
        int trouble = 0;
        for(const char *word : troublewords)
            trouble += linescontaining(r.out, word);
        if(c.error)
        {
            // a broken map is reported by the map reader and by the listen
            // server's entity reader, one line each
            const int expected = std::string(c.file).find(".ogz") != std::string::npos ? 2 : 1;
            EXPECT_EQ(linescontaining(r.out, c.error), expected) << r.out;
            EXPECT_EQ(trouble, expected) << "only the broken file is reported\n" << r.out;
        }
        else
            EXPECT_EQ(trouble, 0) << "an optional file is skipped silently\n" << r.out;
    }
}

} // namespace
