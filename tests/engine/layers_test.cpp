// The engine's layers: every #include of base/, engine/, game/ and server/ follows the order engine/README.md writes down.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const fs::path root = PROJECT_SOURCE_DIR;

// Where a room stands: its layer, and its place on the layer's line (a room
// may use those before it in its layer).
struct standing
{
    int layer;
    int place;
};

// The seams between the engine and the game, which any layer may include.
const std::set<std::string> seams = {"engine/gameseam.h", "engine/hosting/rulesseam.h"};

// Rooms whose files are still being put in order: their own includes are
// not judged yet, and each must still have an include to put right (so the
// list only shrinks). Includes of them by others are judged.
const std::set<std::string> notyetinorder = {
    "render", "world",
};

// The numbered list of engine/README.md: "N. room, room: what it owns".
std::map<std::string, standing> readlayers()
{
    std::map<std::string, standing> rooms;
    std::ifstream in(root / "engine" / "README.md");
    std::string text;
    while(std::getline(in, text))
    {
        const size_t dot = text.find(". "), colon = text.find(": ");
        if(dot == 0 || dot == std::string::npos || colon == std::string::npos || colon < dot ||
           text.find_first_not_of("0123456789") != dot)
            continue;
        const int layer = std::stoi(text.substr(0, dot));
        std::stringstream names(text.substr(dot + 2, colon - dot - 2));
        std::string name;
        int place = 0;
        while(std::getline(names, name, ','))
        {
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            rooms[name] = {layer, place++};
        }
    }
    return rooms;
}

// The room a path of the tree belongs to: "base", an engine subsystem,
// "game" or "server"; "" for a seam or anything else (the engine's own
// top-level files).
std::string roomof(const std::string &path)
{
    if(seams.count(path))
        return "";
    const size_t slash = path.find('/');
    if(slash == std::string::npos)
        return "";
    const std::string top = path.substr(0, slash);
    if(top != "engine")
        return top == "base" || top == "game" || top == "server" ? top : "";
    const size_t next = path.find('/', slash + 1);
    return next == std::string::npos ? "" : path.substr(slash + 1, next - slash - 1);
}

struct include
{
    std::string file; // relative to the root
    int line;
    std::string target;
};

std::vector<include> readincludes()
{
    std::vector<include> found;
    for(const char *top : {"base", "engine", "game", "server"})
        for(const fs::directory_entry &e : fs::recursive_directory_iterator(root / top))
        {
            const std::string ext = e.path().extension().string();
            if(!e.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc"))
                continue;
            std::ifstream in(e.path());
            std::string text;
            for(int n = 1; std::getline(in, text); n++)
            {
                // #include "path", blanks allowed around the hash
                size_t at = text.find_first_not_of(" \t");
                if(at == std::string::npos || text[at] != '#')
                    continue;
                at = text.find_first_not_of(" \t", at + 1);
                if(at == std::string::npos || text.compare(at, 7, "include") != 0)
                    continue;
                const size_t open = text.find_first_not_of(" \t", at + 7);
                if(open == std::string::npos || text[open] != '"')
                    continue;
                const size_t close = text.find('"', open + 1);
                if(close != std::string::npos)
                    found.push_back({fs::relative(e.path(), root).generic_string(), n, text.substr(open + 1, close - open - 1)});
            }
        }
    std::sort(found.begin(), found.end(), [](const include &a, const include &b) { return a.file != b.file ? a.file < b.file : a.line < b.line; });
    return found;
}

TEST(IncludeLayers, EverySubsystemStandsInOneLayer)
{
    const std::map<std::string, standing> rooms = readlayers();
    ASSERT_TRUE(rooms.count("base")) << "engine/README.md lists no layers";
    for(const fs::directory_entry &e : fs::directory_iterator(root / "engine"))
    {
        if(!e.is_directory())
            continue;
        EXPECT_TRUE(rooms.count(e.path().filename().string())) << "engine/" << e.path().filename().string() << " stands in no layer of engine/README.md";
    }
    for(const auto &[name, where] : rooms)
        EXPECT_TRUE(name == "base" || fs::is_directory(root / "engine" / name)) << "engine/README.md lists " << name << ", which is no subsystem";
}

TEST(IncludeLayers, NoFileIncludesAHigherLayer)
{
    std::map<std::string, standing> rooms = readlayers();
    ASSERT_FALSE(rooms.empty());
    int top = 0;
    for(const auto &[name, where] : rooms)
        top = std::max(top, where.layer);
    rooms["game"] = {top + 1, 0};
    rooms["server"] = {top + 2, 0};

    std::set<std::string> stillout;
    for(const include &inc : readincludes())
    {
        const std::string from = roomof(inc.file), to = roomof(inc.target);
        if(from.empty() || to.empty() || from == to || !rooms.count(from) || !rooms.count(to))
            continue;
        const standing a = rooms[from], b = rooms[to];
        const bool upwards = b.layer > a.layer || (b.layer == a.layer && b.place > a.place);
        if(!upwards)
            continue;
        if(notyetinorder.count(from))
        {
            stillout.insert(from);
            continue;
        }
        ADD_FAILURE() << inc.file << ":" << inc.line << ": " << from << " includes " << inc.target << ", but " << to
                      << (b.layer > a.layer ? " stands in a higher layer" : " comes after it in their layer");
    }
    for(const std::string &name : notyetinorder)
        EXPECT_TRUE(stillout.count(name)) << name << " includes nothing above it any more: take it off the list of rooms not yet in order";
}

} // namespace
