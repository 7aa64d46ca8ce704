// Helpers for tests that run script text through the compiler and the executor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/script/bytecode.h"
#include "engine/script/compile.h"
#include "engine/script/exec.h"

// The outcome of a run: its type and its text ("" for none, code, identifier).
struct scriptresult
{
    int type;
    std::string text;
};

// Compiles and runs a text as a configuration line would be, then drops the code.
inline scriptresult runscripttext(const char *text)
{
    uint32_t *code = compilescript(text);
    scriptvalue v;
    runbytecode(code + 1, v);
    dropbytecode(code);
    scriptresult r = {v.type, tagvalueasstring(v)};
    freevalue(v);
    return r;
}

// A table of scripts and the texts of their results.
struct scripttextcase
{
    const char *script;
    const char *text;
};

template<size_t N>
void expectresulttexts(const scripttextcase (&cases)[N])
{
    for(const scripttextcase &c : cases)
        EXPECT_EQ(runscripttext(c.script).text, c.text) << c.script;
}

// The words compilewrapped makes of a text: start word, statements, exit.
inline std::vector<uint32_t> compiledwords(const char *text)
{
    codebuffer code;
    compilewrapped(code, text);
    std::vector<uint32_t> words(code.buf, code.buf + code.count);
    dynarrayfree(code);
    return words;
}
