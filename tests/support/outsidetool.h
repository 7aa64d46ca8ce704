// Helpers for tests that check our output with outside programs, and their scratch directories.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>

// Whether a program of that name is on PATH.
inline bool havecommand(const char *name)
{
    const std::string check = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(check.c_str()) == 0;
}

// Runs a shell command and collects its standard output; true when it exits with status 0.
inline bool runcommand(const std::string &command, std::string &output)
{
    output.clear();
    FILE *pipe = popen(command.c_str(), "r");
    if(!pipe)
        return false;
    char chunk[4096];
    size_t got = 0;
    while((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether python3 can import the given module (e.g. "cryptography").
inline bool havepythonmodule(const char *module)
{
    const std::string check = std::string("python3 -c 'import ") + module + "' >/dev/null 2>&1";
    return system(check.c_str()) == 0;
}

// A fresh directory under the system's temporary directory, removed with the object.
struct scratchdir
{
    std::filesystem::path path;

    scratchdir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "testXXXXXX").string();
        if(mkdtemp(pattern.data()))
            path = pattern;
    }
    ~scratchdir()
    {
        if(!path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    scratchdir(const scratchdir &) = delete;
    scratchdir &operator=(const scratchdir &) = delete;

    std::string file(const std::string &name) const { return (path / name).string(); }

    // Writes bytes to a file in the directory; returns its path.
    std::string write(const std::string &name, const std::string &bytes) const
    {
        const std::string where = file(name);
        std::ofstream out(where, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return where;
    }
};

// Runs a python3 script with `input` on its standard input; its output lines.
// True when python exits with status 0.
inline bool runpython(const scratchdir &dir, const std::string &script, const std::string &input,
                      std::vector<std::string> &lines)
{
    const std::string scriptpath = dir.write("script.py", script);
    const std::string inputpath = dir.write("input.txt", input);
    std::string output;
    lines.clear();
    if(!runcommand("python3 '" + scriptpath + "' < '" + inputpath + "'", output))
        return false;
    std::istringstream in(output);
    for(std::string line; std::getline(in, line);)
        lines.push_back(line);
    return true;
}
