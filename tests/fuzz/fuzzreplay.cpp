// Runs a fuzz target once over every file of its seed corpus, as a regression test without libFuzzer.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "tests/fuzz/fuzzcheck.h"

namespace fs = std::filesystem;

static bool replayfile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if(!in)
    {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput((const uint8_t *)bytes.data(), bytes.size());
    return true;
}

int main(int argc, char **argv)
{
    int replayed = 0;
    for(int i = 1; i < argc; i++)
    {
        fs::path arg = argv[i];
        std::error_code err;
        if(!fs::is_directory(arg, err))
        {
            if(!replayfile(arg))
                return 1;
            replayed++;
            continue;
        }
        // in name order, so that a failure is found the same way every time
        std::vector<fs::path> files;
        for(const fs::directory_entry &e : fs::directory_iterator(arg, err))
            if(e.is_regular_file())
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for(const fs::path &f : files)
        {
            if(!replayfile(f))
                return 1;
            replayed++;
        }
    }
    printf("replayed %d inputs\n", replayed);
    // an empty corpus tests nothing: a missing seed directory is a failure
    return replayed > 0 ? 0 : 1;
}
