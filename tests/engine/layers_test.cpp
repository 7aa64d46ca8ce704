// The engine's layers: every #include of base/, engine/, game/ and server/, and every symbol the libraries' objects use, follows the order engine/README.md writes down.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

    for(const include &inc : readincludes())
    {
        const std::string from = roomof(inc.file), to = roomof(inc.target);
        if(from.empty() || to.empty() || from == to || !rooms.count(from) || !rooms.count(to))
            continue;
        const standing a = rooms[from], b = rooms[to];
        const bool upwards = b.layer > a.layer || (b.layer == a.layer && b.place > a.place);
        if(!upwards)
            continue;
        ADD_FAILURE() << inc.file << ":" << inc.line << ": " << from << " includes " << inc.target << ", but " << to
                      << (b.layer > a.layer ? " stands in a higher layer" : " comes after it in their layer");
    }
}

// The functions each program defines for itself, though lower rooms call
// them: the line of engine/README.md that begins "Each program defines",
// its names in backquotes.
std::set<std::string> programdefined()
{
    std::set<std::string> names;
    std::ifstream in(root / "engine" / "README.md");
    std::string text;
    while(std::getline(in, text))
    {
        if(text.rfind("Each program defines", 0) != 0)
            continue;
        for(size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open))
        {
            const size_t close = text.find('`', open + 1);
            if(close == std::string::npos)
                break;
            names.insert(text.substr(open + 1, close - open - 1));
            open = close + 1;
        }
    }
    return names;
}

std::string demangled(const std::string &symbol)
{
    int status = 0;
    char *name = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : symbol;
    free(name);
    return result;
}

// The room an object file of the libraries was compiled for, from its path
// under the build tree (".../engine.dir/<room>/file.cpp.o", ".../base.dir/...").
std::string roomofobject(const std::string &path)
{
    for(const char *library : {"/engine.dir/", "/engine_server.dir/"})
    {
        const size_t at = path.find(library);
        if(at == std::string::npos)
            continue;
        const size_t start = at + strlen(library), slash = path.find('/', start);
        return slash == std::string::npos ? "" : path.substr(start, slash - start);
    }
    return path.find("/base.dir/") != std::string::npos || path.find("/base_server.dir/") != std::string::npos ? "base" : "";
}

struct objectsymbols
{
    std::string path, room;
    std::set<std::string> defined, used;
};

// The symbols each object defines (functions and data, not the weak copies
// of inline code every user carries) and those it uses from elsewhere; nm
// reads a few dozen objects at a time.
std::vector<objectsymbols> readobjects(const std::vector<std::string> &paths)
{
    std::vector<objectsymbols> objects;
    std::map<std::string, size_t> index;
    for(const std::string &path : paths)
    {
        index[path] = objects.size();
        objects.push_back({path, roomofobject(path), {}, {}});
    }
    for(size_t first = 0; first < paths.size(); first += 64)
    {
        std::string command = "nm -A -P";
        for(size_t i = first; i < std::min(paths.size(), first + 64); i++)
            command += " '" + paths[i] + "'";
        FILE *nm = popen((command + " 2>/dev/null").c_str(), "r");
        if(!nm)
            continue;
        char line[4096];
        while(fgets(line, sizeof(line), nm))
        {
            // "path: name type value size"
            const char *colon = strstr(line, ": ");
            if(!colon)
                continue;
            const auto found = index.find(std::string(line, colon - line));
            if(found == index.end())
                continue;
            std::stringstream fields(colon + 2);
            std::string name, type;
            fields >> name >> type;
            objectsymbols &o = objects[found->second];
            if(type == "U")
                o.used.insert(name);
            else if(type.size() == 1 && strchr("TDBRG", type[0]))
                o.defined.insert(name);
        }
        pclose(nm);
    }
    return objects;
}

TEST(CallLayers, NoRoomUsesWhatAHigherRoomDefines)
{
    const std::map<std::string, standing> rooms = readlayers();
    ASSERT_FALSE(rooms.empty());
    const std::set<std::string> ownprograms = programdefined();
    ASSERT_FALSE(ownprograms.empty()) << "engine/README.md names no functions each program defines";

    std::vector<std::string> paths;
    std::ifstream list(LAYER_OBJECTS);
    for(std::string path; std::getline(list, path);)
        if(!path.empty())
            paths.push_back(path);
    const std::vector<objectsymbols> objects = readobjects(paths);
    ASSERT_GT(objects.size(), 100u) << "the libraries' objects are not listed in " << LAYER_OBJECTS;

    // where each symbol is defined, per library: the client's and the
    // server's copies of a room are separate objects
    std::map<std::string, std::map<std::string, std::string>> definedin;
    const auto libraryof = [](const std::string &path) { return path.find("_server.dir/") != std::string::npos ? "server" : "client"; };
    for(const objectsymbols &o : objects)
    {
        EXPECT_FALSE(o.defined.empty() && o.used.empty()) << "nm read nothing of " << o.path;
        for(const std::string &name : o.defined)
            definedin[libraryof(o.path)][name] = o.room;
    }

    for(const objectsymbols &o : objects)
    {
        if(!rooms.count(o.room))
            continue;
        const standing a = rooms.at(o.room);
        const std::map<std::string, std::string> &definitions = definedin[libraryof(o.path)];
        for(const std::string &name : o.used)
        {
            const auto found = definitions.find(name);
            if(found == definitions.end() || found->second == o.room || !rooms.count(found->second))
                continue;
            const standing b = rooms.at(found->second);
            if(b.layer < a.layer || (b.layer == a.layer && b.place < a.place))
                continue;
            const std::string readable = demangled(name);
            if(ownprograms.count(readable.substr(0, readable.find('('))))
                continue;
            ADD_FAILURE() << o.path.substr(o.path.rfind(".dir/") + 5) << ": " << o.room << " uses " << readable << ", which "
                          << found->second << " defines, but " << found->second
                          << (b.layer > a.layer ? " stands in a higher layer" : " comes after it in their layer");
        }
    }
}

} // namespace
