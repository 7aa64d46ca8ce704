// Running outside programs (gzip, zip, unzip, python3) from tests and reading what they print or write.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

// Whether a program is on PATH.
inline bool hastool(const std::string &name)
{
    std::string cmd = "command -v " + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

#define REQUIRE_TOOL(name)                                                    \
    do                                                                        \
    {                                                                         \
        if(!hastool(name))                                                    \
            GTEST_SKIP() << name << " is not installed (tools/deps.sh installs it)"; \
    } while(0)

// Runs a shell command; its standard output goes to out. Returns the exit status.
inline int runtool(const std::string &command, std::string *out = nullptr)
{
    FILE *p = popen(command.c_str(), "r");
    if(!p)
        return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while((n = fread(buf, 1, sizeof(buf), p)) > 0)
        text.append(buf, n);
    int status = pclose(p);
    if(out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes for a shell word.
inline std::string shellquote(const std::string &s)
{
    std::string q = "'";
    for(char c : s)
    {
        if(c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

inline std::string readfilebytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void writefilebytes(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}
