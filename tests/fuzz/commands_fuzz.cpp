// Fuzz target: the commands a map's configuration meets (textures, materials, shaders, models, sounds, menus, aliases and map settings) on hostile arguments, run as a map's configuration runs; the binds and file writers it is refused stay refused, no file of the home changes, and the next map change puts every variable back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/stream.h"
#include "engine/script/ident.h"
#include "engine/script/keymap.h"
#include "engine/script/runscript.h"
#include "engine/script/value.h"
#include "engine/texture/slots.h"
#include "engine/texture/texture.h"
#include "engine/world/worldlife.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"
#include "tests/fuzz/fuzzscript.h"
#include "tests/support/outsidetool.h"

// The input is lines of a command's name and its arguments, separated by
// tabs; a name that is neither on the list below nor a map setting stands
// for one of them. Every argument is quoted, so a command gets exactly those
// bytes and the text names no command of its own: whatever runs is on the
// list. None on it runs an argument as code then and there (as guistayopen
// does; a menu's body runs when it is drawn, an alias's when it is called).
static const char *const COMMANDS[] = {
    // textures, materials and shaders
    "texture", "texturereset", "materialreset", "autograss", "texffenv", "texscroll", "texoffset", "texrotate", "texscale",
    "texlayer", "texalpha", "texcolor", "compactvslots", "setshader", "setshaderparam", "setuniformparam", "setpixelparam",
    "setvertexparam", "loadcrosshair", "addpostfx", "setpostfx", "clearpostfx",
    // models and sounds
    "mapmodel", "mapmodelreset", "mmodel", "mapmodelname", "nummapmodels", "mapsound", "altmapsound", "registersound", "altsound",
    "music",
    // menus and aliases
    "newgui", "guitext", "guibutton", "guiimage", "guititle", "guilist", "guicheckbox", "guislider", "showgui", "hidegui",
    "cleargui", "alias",
    // refused to a map's configuration: binds, completion and file writers
    "bind", "specbind", "editbind", "keymap", "complete", "listcomplete", "writecfg", "savemap", "savecurrentmap", "screenshot",
    "gendds", "flipnormalmapy", "mergenormalmaps", "writeobj", "movie", "saveauthkeys", "savewaypoints", "dumplms", "savebrush"};
static const int NUMCOMMANDS = int(sizeof(COMMANDS) / sizeof(COMMANDS[0]));

// The map settings, by name.
static std::vector<std::string> mapsettings;

static std::string variablevalue(const identifier *id)
{
    switch(id->kind)
    {
        case ID_INTVAR: return std::to_string(*id->intstore);
        case ID_FLOATVAR: return std::to_string(*id->floatstore);
        case ID_STRINGVAR: return *id->stringstore ? *id->stringstore : "";
        default: return "";
    }
}

// Every variable's value, by name.
static std::map<std::string, std::string> variables()
{
    std::map<std::string, std::string> values;
    for(identifier *id : identindex)
        if(id->kind == ID_INTVAR || id->kind == ID_FLOATVAR || id->kind == ID_STRINGVAR)
            values[id->name] = variablevalue(id);
    return values;
}

// Every file under the home but the configuration, with its bytes, and the
// names in the working directory, where the data-file search ends.
static std::map<std::string, std::string> homefiles()
{
    std::map<std::string, std::string> files;
    std::error_code err;
    for(const auto &e : std::filesystem::directory_iterator(".", err))
        files["./" + e.path().filename().string()] = "";
    for(auto it = std::filesystem::recursive_directory_iterator(fuzzhome(), err); !err && it != std::filesystem::recursive_directory_iterator();
        it.increment(err))
        if(it->is_regular_file() && it->path().filename() != "fuzz.cfg")
            files[it->path().string()] = readfilebytes(it->path().string());
    return files;
}

static std::string bindsfile;

static std::string binds()
{
    stdiostream f;
    if(!f.openfile(bindsfile.c_str(), "w"))
        abort();
    writebinds(&f);
    f.closestream();
    return readfilebytes(bindsfile);
}

static std::string settled;
static std::map<std::string, std::string> settledvariables;

static void setup()
{
    fuzzhome();
    std::filesystem::create_directories(fuzzhome() + "/packages/fuzz");
    std::filesystem::create_directories(fuzzhome() + "/binds");
    bindsfile = fuzzhome() + "/binds/binds.cfg";
    texturesready = true;
    // files a command could overwrite: a picture, a player's configuration
    static const uint8_t tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 10, 20, 30, 40, 50, 60};
    writefuzzfile(tga, sizeof(tga), "packages/fuzz/n.tga");
    writefuzzfile(tga, sizeof(tga), "packages/fuzz/m.tga");
    writefilebytes(fuzzhome() + "/config.cfg", "// the player's own\n");
    runscript("keymap 32 SPACE; keymap 97 A; bind A [echo a]; editbind SPACE [echo b]");
    for(identifier *id : identindex)
        if((id->kind == ID_INTVAR || id->kind == ID_FLOATVAR || id->kind == ID_STRINGVAR) && (id->flags & IDF_MAPSETTING))
            mapsettings.push_back(id->name);
    std::sort(mapsettings.begin(), mapsettings.end());
    makeemptymap(10, true, nullptr, false);
    settled = binds();
    settledvariables = variables();
}

// The command a line's first field names: itself when it is on the list or
// a map setting, else the one its bytes count to.
static std::string commandnamed(const std::string &field)
{
    const int total = NUMCOMMANDS + int(mapsettings.size());
    for(int i = 0; i < NUMCOMMANDS; i++)
        if(field == COMMANDS[i])
            return field;
    if(std::binary_search(mapsettings.begin(), mapsettings.end(), field))
        return field;
    uint32_t h = 0;
    for(char c : field)
        h = h * 31 + uint8_t(c);
    const int n = int(h % uint32_t(total));
    return n < NUMCOMMANDS ? COMMANDS[n] : mapsettings[size_t(n - NUMCOMMANDS)];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if(!ready)
    {
        setup();
        ready = true;
    }
    const std::map<std::string, std::string> before = homefiles();
    const std::string script = fuzzscript(data, size, commandnamed);
    writefilebytes(fuzzhome() + "/packages/fuzz/fuzz.cfg", script);
    const char *files[] = {"packages/fuzz/fuzz.cfg"};
    runmapsettings(files, 1);
    // the slots load as the first frame of the map loads them
    for(int i = 0; i < slotlist.count; i++)
        loadslot(*slotlist[i], false);

    FUZZCHECK(binds() == settled);
    const std::map<std::string, std::string> after = homefiles();
    for(const auto &f : after)
    {
        auto was = before.find(f.first);
        FUZZCHECKTEXT(was == before.end() ? "a map's configuration wrote " + f.first : "");
        FUZZCHECKTEXT(was->second != f.second ? "a map's configuration changed " + f.first : "");
    }
    FUZZCHECK(after.size() == before.size());

    // the next map puts back what this one changed
    runscript("cleargui");
    makeemptymap(10, true, nullptr, false);
    freetextures();
    const std::map<std::string, std::string> now = variables();
    for(const auto &v : settledvariables)
    {
        auto was = now.find(v.first);
        FUZZCHECKTEXT(was == now.end() || was->second != v.second ? "the next map left " + v.first + " at " + (was == now.end() ? "" : was->second) +
                                                                        ", not " + v.second
                                                                  : "");
    }
    return 0;
}
