// Shared by the fuzz targets: the entry point they define, checks that stop the run, and a private home directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "base/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// An agreement that does not hold is a finding: say which and stop, so that
// libFuzzer keeps the input and a replay fails.
#define FUZZCHECK(cond)                                                                  \
    do                                                                                   \
    {                                                                                    \
        if(!(cond))                                                                      \
        {                                                                                \
            fprintf(stderr, "%s:%d: agreement broken: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                     \
        }                                                                                \
    } while(0)

#define FUZZCHECKTEXT(text)                                                              \
    do                                                                                   \
    {                                                                                    \
        const std::string fuzzproblem_ = (text);                                         \
        if(!fuzzproblem_.empty())                                                        \
        {                                                                                \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, fuzzproblem_.c_str());    \
            abort();                                                                     \
        }                                                                                \
    } while(0)

// A home directory of this process's own under the temporary directory,
// made on first use and set as the data-file home; its path.
inline const std::string &fuzzhome()
{
    static std::string home;
    if(home.empty())
    {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzzhomeXXXXXX";
        if(!mkdtemp(&pattern[0]))
            abort();
        home = pattern;
        sethomedirectory(home.c_str());
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fuzzhome(), ignored);
        });
    }
    return home;
}
