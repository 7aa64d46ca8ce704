// The game's server-browser columns: titles, cells from info replies of every shape, master-mode prefixes and icons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gameseam.h"
#include "game/browsercolumns.h"
#include "tests/support/recordinggui.h"

namespace
{

// The button line of one cell.
std::string cellof(int column, const std::vector<int> &attrs, int ping = 30, int players = 3, const char *map = "complex",
                   const char *desc = "a server", bool *clicked = nullptr, const std::string &click = "")
{
    recordinggui g;
    g.click = click;
    const bool hit = browsercell(&g, column, "example.org", 28785, desc, map, ping, attrs.empty() ? nullptr : attrs.data(), int(attrs.size()), players);
    if(clicked)
        *clicked = hit;
    return g.calls.empty() ? "" : g.calls[0];
}

TEST(browsercolumns, HeadersWidthsAndTheEnd)
{
    const char *titles[] = {"ping ", "players ", "mode ", "map ", "time ", "master ", "host ", "port ", "description "};
    const char *widths[] = {"7", "7", "12.5", "14", "7", "8", "14", "7", "24.5"};
    for(int c = 0; c < 9; c++)
    {
        recordinggui g;
        ASSERT_TRUE(browserheader(&g, c));
        browsercolumnend(&g, c);
        const std::vector<std::string> want = {"push", std::string("text ") + titles[c] + "|FFFF80|" + (c ? "-" : " "), std::string("strut ") + widths[c],
                                               "merge 1", "merge 0", "column " + std::to_string(c), "pop"};
        EXPECT_EQ(g.calls, want) << c;
    }
    recordinggui g;
    EXPECT_FALSE(browserheader(&g, 9));
    EXPECT_FALSE(browserheader(&g, 1000));
    EXPECT_FALSE(browsercell(&g, 9, "h", 1, "", "", 1, nullptr, 0, 0));
    EXPECT_TRUE(g.calls.empty());
}

TEST(browsercolumns, CellsOfAUsableReply)
{
    // protocol 259, mode 0 (ffa), 600 s, limit 8, master mode 2
    const std::vector<int> a = {259, 0, 600, 8, 2};
    const struct
    {
        int column;
        std::string line;
    } cases[] = {
        {0, "button 30 |FFFFDD|serverlock"}, {1, "button 3/8 |FFFFDD|-"},          {2, "button ffa |FFFFDD|-"},
        {3, "button complex |FFFFDD|-"},     {4, "button 10:00 |FFFFDD|-"},        {5, "button \f2locked |FFFFDD|-"},
        {6, "button example.org |FFFFDD|-"}, {7, "button 28785 |FFFFDD|-"},        {8, "button a server|FFFFDD|-"},
    };
    for(const auto &c : cases)
        EXPECT_EQ(cellof(c.column, a), c.line) << c.column;
    bool clicked = false;
    cellof(6, a, 30, 3, "complex", "a server", &clicked, "example");
    EXPECT_TRUE(clicked);
    cellof(6, a, 30, 3, "complex", "a server", &clicked, "nothing");
    EXPECT_FALSE(clicked);
}

TEST(browsercolumns, EdgesOfTheReply)
{
    const struct
    {
        std::vector<int> attrs;
        int column, ping, players;
        std::string line;
    } cases[] = {
        // a full server is full whatever its master mode, its count in red
        {{259, 0, 600, 8, 3}, 0, 30, 8, "button 30 |FFFFDD|serverfull"},
        {{259, 0, 600, 8, 3}, 1, 30, 8, "button \f38/8 |FFFFDD|-"},
        {{259, 0, 600, 8, 4}, 0, 30, 1, "button 30 |FFFFDD|serverpriv"},
        {{259, 0, 600, 8, 0}, 0, 30, 1, "button 30 |FFFFDD|server"},
        {{259, 0, 600, 8, -1}, 5, 30, 1, "button auth |FFFFDD|-"},
        // modes and master modes out of range: fallbacks
        {{259, 0, 600, 8, 77}, 0, 30, 1, "button 30 |FFFFDD|serverunk"},
        {{259, 0, 600, 8, 77}, 5, 30, 1, "button  |FFFFDD|-"},
        {{259, 999}, 2, 30, 1, "button  |FFFFDD|-"},
        {{259, -99}, 2, 30, 1, "button  |FFFFDD|-"},
        // few attributes
        {{259}, 0, 30, 1, "button 30 |FFFFDD|serverunk"},
        {{259}, 1, 30, 5, "button 5 |FFFFDD|-"},
        {{259}, 2, 30, 1, "button  |FFFFDD|-"},
        {{259, 0, 600}, 5, 30, 1, "button  |FFFFDD|-"},
        // time: an hour or more is 59:59, none or negative a blank
        {{259, 0, 3600}, 4, 30, 1, "button 59:59 |FFFFDD|-"},
        {{259, 0, 3599}, 4, 30, 1, "button 59:59 |FFFFDD|-"},
        {{259, 0, 3598}, 4, 30, 1, "button 59:58 |FFFFDD|-"},
        {{259, 0, 0}, 4, 30, 1, "button  |FFFFDD|-"},
        {{259, 0, -5}, 4, 30, 1, "button  |FFFFDD|-"},
        {{259, 0}, 4, 30, 1, "button  |FFFFDD|-"},
        // another protocol: blanks but host and port, and the reason
        {{260, 0, 600, 8, 0}, 0, 30, 1, "button  |FFFFDD|serverunk"},
        {{260, 0, 600, 8, 0}, 1, 30, 1, "button  |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 3, 30, 1, "button  |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 4, 30, 1, "button  |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 6, 30, 1, "button example.org |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 7, 30, 1, "button 28785 |FFFFDD|-"},
        {{260, 0, 600, 8, 0}, 8, 30, 1, "button [newer protocol] |FFFFDD|-"},
        {{258}, 8, 30, 1, "button [older protocol] |FFFFDD|-"},
        {{}, 8, 30, 1, "button [unknown protocol] |FFFFDD|-"},
        {{}, 0, 30, 1, "button  |FFFFDD|serverunk"},
        // no reply yet: the browser's status text stands in the description
        {{259, 0, 600, 8, 0}, 8, -1, 1, "button a server|FFFFDD|-"},
        {{259, 0, 600, 8, 0}, 0, -1, 1, "button  |FFFFDD|serverunk"},
    };
    for(const auto &c : cases)
        EXPECT_EQ(cellof(c.column, c.attrs, c.ping, c.players), c.line) << c.column << " " << c.line;
}

TEST(browsercolumns, LongAndCodedTextsAreCut)
{
    const std::vector<int> a = {259, 0, 600, 8, 0};
    std::string map = "\f3" + std::string(300, 'm');
    std::string desc = "\xff\xfe" + std::string(300, 'd');
    EXPECT_EQ(cellof(3, a, 30, 1, map.c_str()), "button " + map.substr(0, 25) + " |FFFFDD|-");
    EXPECT_EQ(cellof(8, a, 30, 1, "m", desc.c_str()), "button " + desc.substr(0, 25) + "|FFFFDD|-");
    // the status text is not cut but stays within the cell's buffer
    const std::string line = cellof(8, a, -1, 1, "m", desc.c_str());
    EXPECT_LT(line.size(), 260u + 20);
}

TEST(browsercolumns, MasterModeTable)
{
    const struct
    {
        int mode;
        const char *prefix, *image;
    } cases[] = {{-1, "", "server"}, {0, "\f0", "server"}, {1, "\f2", "serverlock"}, {2, "\f2", "serverlock"},
                 {3, "\f3", "serverpriv"}, {4, "\f3", "serverpriv"}, {5, "fb", "fb"}, {-2, "fb", "fb"}};
    for(const auto &c : cases)
    {
        EXPECT_STREQ(mastermodeprefix(c.mode, "fb"), c.prefix) << c.mode;
        EXPECT_STREQ(mastermodeimage(c.mode, "fb"), c.image) << c.mode;
    }
}

} // namespace
