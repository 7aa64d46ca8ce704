// Fuzz target: command lines through the client's option reader (with the hosting and game options it passes on) or, in the server's build, the server program's; every variable ends inside its range, what an option keeps is a copy that outlives the arguments, and the server's passwords survive their blanking in the process list.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/script/ident.h"
#include "tests/fuzz/fuzzcheck.h"

// The program's own option readers are file-local to its main file: it is
// compiled here, its entry point renamed.
#define main programmain
#ifdef DEDICATED_SERVER
#include "server/main.cpp"
// the program's other file: a fatal error ends the run as a finding
[[noreturn]] void fatalerror(const char *, ...)
{
    abort();
}
#else
#include "engine/shell/main.cpp"
#endif
#undef main

// The input is the arguments, separated by zero bytes or newlines. Options
// that name files or directories outside the fuzz home (the log file, the
// home and package directories) are left out: they act on the machine, not
// on a reader of outside input.
static std::vector<std::string> argumentsof(const uint8_t *data, size_t size)
{
    std::vector<std::string> args(1);
    for(size_t i = 0; i < size && args.size() < 64; i++)
        if(!data[i] || data[i] == '\n')
            args.emplace_back();
        else
            args.back() += char(data[i]);
    std::vector<std::string> kept;
    for(const std::string &a : args)
        if(!a.empty() && !(a[0] == '-' && (a[1] == 'g' || a[1] == 'q' || a[1] == 'k')))
            kept.push_back(a.substr(0, 1000));
    return kept;
}

// The video settings the client's options store as given, without the
// variables' ranges (the window's sides are clamped, or -1 for "from the
// other side": checked apart).
static bool storedasgiven(const char *name)
{
    static const char *const names[] = {"scr_w", "scr_h", "depthbits", "colorbits", "fsaa", "vsync", "fullscreen", "stencilbits"};
    for(const char *n : names)
        if(!strcmp(name, n))
            return true;
    return false;
}

// Every variable's value, and the variables outside their ranges.
static std::map<std::string, std::string> variables(std::string &problem)
{
    std::map<std::string, std::string> values;
    for(identifier *id : identindex)
        switch(id->kind)
        {
            case ID_INTVAR:
                values[id->name] = std::to_string(*id->intstore);
                if(!(id->flags & IDF_READONLY) && id->minint <= id->maxint && (*id->intstore < id->minint || *id->intstore > id->maxint) &&
                   !storedasgiven(id->name))
                    problem = std::string(id->name) + " outside its range: " + values[id->name];
                break;
            case ID_FLOATVAR: values[id->name] = std::to_string(*id->floatstore); break;
            case ID_STRINGVAR: values[id->name] = *id->stringstore ? *id->stringstore : "(null)"; break;
            default: break;
        }
    return values;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzhome();
    const std::vector<std::string> args = argumentsof(data, size);
    // arguments in buffers of their own, as the program's vector holds them
    std::vector<char *> argv = {strdup("program")};
    for(const std::string &a : args)
        argv.push_back(strdup(a.c_str()));
    const int argc = int(argv.size());

#ifdef DEDICATED_SERVER
    dynarray<const char *> rest;
    for(int i = 1; i < argc; i++)
        if(argv[size_t(i)][0] != '-' || !hostoption(argv[size_t(i)]))
            dynarrayadd(rest, (const char *)argv[size_t(i)]);
    gameoptions(rest.buf, rest.count);
    dynarrayfree(rest);
    std::string problem;
    const std::map<std::string, std::string> before = variables(problem);
    FUZZCHECKTEXT(problem);
    blankpasswords(argv.data(), argc);
#else
    bool anywidth = false, anyheight = false;
    for(int i = 1; i < argc; i++)
    {
        anywidth = anywidth || !strncmp(argv[size_t(i)], "-w", 2);
        anyheight = anyheight || !strncmp(argv[size_t(i)], "-h", 2);
    }
    for(int i = 1; i < argc; i++)
        parseoption(argv[size_t(i)], anywidth, anyheight);
    gameoptions(gameoptionlist.buf, gameoptionlist.count);
    dynarrayfree(gameoptionlist);
    FUZZCHECK((scr_w == -1 || (scr_w >= 320 && scr_w <= 10000)) && (scr_h == -1 || (scr_h >= 200 && scr_h <= 10000)));
    std::string problem;
    const std::map<std::string, std::string> before = variables(problem);
    FUZZCHECKTEXT(problem);
    initialmap = initialscript = nullptr;
#endif
    // the arguments go away: nothing kept may change with them
    for(char *a : argv)
    {
        memset(a, 'X', strlen(a));
        free(a);
    }
    const std::map<std::string, std::string> after = variables(problem);
    for(const auto &v : before)
        FUZZCHECKTEXT(after.at(v.first) != v.second ? v.first + " changed with the arguments it came from" : "");
    return 0;
}
