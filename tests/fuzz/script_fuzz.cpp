// Fuzz target: script text; the compiler takes any text and compiles it the same way again, runs what cannot touch files or loop, and quoted text reads back as itself.
#include <cstring>
#include <string>

#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/script/exec.h"
#include "engine/script/value.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/support/scriptrun.h"

// Without letters a text can name no command that reads or writes files,
// loops or defines aliases; '=' would make an alias of a number.
static bool safetorun(const std::string &text)
{
    for(char c : text)
        if((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '=')
            return false;
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text((const char *)data, size > 4096 ? 4096 : size);
    text = text.c_str();
    // a first compile may add identifiers for the names it meets, which a
    // later one then compiles as such; from the second on they agree
    codebuffer zero, one, two;
    compilewrapped(zero, text.c_str());
    compilewrapped(one, text.c_str());
    compilewrapped(two, text.c_str());
    dynarrayfree(zero);
    FUZZCHECK(one.count == two.count);
    FUZZCHECK(memcmp(one.buf, two.buf, size_t(one.count) * sizeof(uint32_t)) == 0);
    dynarrayfree(one);
    dynarrayfree(two);
    if(safetorun(text))
    {
        std::string first = runscripttext(text.c_str()).text;
        FUZZCHECK(runscripttext(text.c_str()).text == first);
    }
    // quoting for configuration files: the quoted text reads back unchanged
    std::string plain = text.substr(0, 200);
    std::string script = std::string("result ") + quotetext(plain.c_str());
    FUZZCHECK(runscripttext(script.c_str()).text == plain);
    return 0;
}
