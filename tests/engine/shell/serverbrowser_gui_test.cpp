// Tests of the server browser's listing through a recording GUI builder.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/shell/serverbrowser.h"
#include "engine/ui/guibuilder.h"
#include "tests/support/scriptrun.h"

extern int32_t autosortservers;

namespace
{

// Notes every call; a button whose label holds `click` reports a click, and
// the tab is full after `tabrows` rows when that is set. A row is a button of
// the first column (the game's columns each hold one button per server).
class recordinggui : public guibuilder
{
public:
    std::string click;
    int tabrows = 0;
    int depth = 0, maxdepth = 0, tabs = 0, rowsintab = 0, columnsdone = 0;
    std::vector<int> pages{0};

    void pushlist() override { maxdepth = std::max(maxdepth, ++depth); }
    void poplist() override { depth--; }
    bool shouldtab() override { return tabrows && rowsintab >= tabrows; }
    void tab(const char *, int) override
    {
        tabs++;
        rowsintab = 0;
        columnsdone = 0;
        pages.push_back(0);
    }
    int text(const char *, int, const char *) override { return 0; }
    int button(const char *label, int, const char *) override
    {
        if(!columnsdone)
        {
            rowsintab++;
            pages.back()++;
        }
        return !click.empty() && std::string(label).find(click) != std::string::npos ? hitrelease | hitover : 0;
    }
    // the listing uses nothing else
    void start(int, float, int *, bool) override {}
    void finish() override {}
    int title(const char *, int, const char *) override { return 0; }
    void background(int, int, int) override {}
    bool allowautotab(bool on) override { return on; }
    int imageitem(textureentry *, float, bool) override { return 0; }
    int slotpreview(vslot &, float, bool) override { return 0; }
    void slider(int &, int, int, int, const char *) override {}
    void separator() override {}
    void progress(float) override {}
    void strut(float) override {}
    void space(float) override {}
    void spring(int) override {}
    void column(int) override { columnsdone++; }
    char *keyfield(const char *, int, int, int, const char *, int) override { return nullptr; }
    char *field(const char *, int, int, int, const char *, int) override { return nullptr; }
    void textbox(const char *, int, int, int) override {}
    bool mergehits(bool on) override { return on; }
};

class serverlistguitest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        autosortservers = 0;
        for(int i = 0; i < 25; i++)
            addserverentry("127.0.0.1", 30000 + i, nullptr, false);
    }
    void TearDown() override { clearserverlist(true); }
};

TEST_F(serverlistguitest, PagesHoldOneRowLessThanMaxrows)
{
    const struct
    {
        int minrows, maxrows, tabrows;
        std::vector<int> pages;
    } cases[] = {
        {0, 10, 0, {9, 9, 7}},
        {0, 0, 0, {25}},
        {0, 26, 0, {25}},
        // a full tab ends a page once minrows are there
        {5, 10, 2, {4, 4, 4, 4, 4, 4, 1}},
        {0, 10, 3, {3, 3, 3, 3, 3, 3, 3, 3, 1}},
        // a page that can hold no server ends the listing
        {0, 1, 0, {0}},
        {1, 1, 0, {0}},
    };
    for(const auto &c : cases)
    {
        recordinggui g;
        g.tabrows = c.tabrows;
        EXPECT_EQ(serverlistgui(&g, nullptr, c.minrows, c.maxrows), nullptr);
        EXPECT_EQ(g.pages, c.pages) << c.minrows << " " << c.maxrows << " " << c.tabrows;
        EXPECT_EQ(g.depth, 0);
        EXPECT_EQ(g.tabs, int(c.pages.size()) - 1);
    }
}

TEST_F(serverlistguitest, AClickChoosesTheServerOnce)
{
    recordinggui g;
    g.click = "30007 ";
    EXPECT_STREQ(serverlistgui(&g, nullptr, 0, 10), "connectselected");
    ASSERT_NE(selectedserver, nullptr);
    EXPECT_EQ(selectedserver->port, 30007);
    // while that choice waits, another click changes nothing
    g.click = "30020 ";
    EXPECT_EQ(serverlistgui(&g, nullptr, 0, 10), nullptr);
    EXPECT_EQ(selectedserver->port, 30007);
    runscripttext("clearservers");
    EXPECT_EQ(selectedserver, nullptr);
}

TEST_F(serverlistguitest, HeaderRunsOncePerPageAndForAnEmptyList)
{
    uint32_t *code = compilescript("pageheaders = (+ $pageheaders 1)");
    runscripttext("pageheaders = 0");
    recordinggui g;
    serverlistgui(&g, code + 1, 0, 10);
    EXPECT_EQ(runscripttext("result $pageheaders").text, "3");
    clearserverlist(true);
    serverlistgui(&g, code + 1, 0, 10);
    EXPECT_EQ(runscripttext("result $pageheaders").text, "4");
    dropbytecode(code);
}

} // namespace
