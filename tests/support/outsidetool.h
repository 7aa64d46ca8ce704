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
#include <unistd.h>

#include <gtest/gtest.h>

// Whether a program of that name is on PATH.
inline bool havecommand(const char *name)
{
    const std::string check = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(check.c_str()) == 0;
}

// Skips the test with a clear message when a program is missing.
#define REQUIRE_TOOL(name)                                                               \
    do                                                                                   \
    {                                                                                    \
        if(!havecommand(name))                                                           \
            GTEST_SKIP() << name << " is not installed (tools/deps.sh installs it)";    \
    } while(0)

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

// Runs a shell command whose output does not matter; true when it exits with status 0.
inline bool runsilently(const std::string &command)
{
    std::string ignored;
    return runcommand(command, ignored);
}

// The text in single quotes, as one shell word.
inline std::string shellquote(const std::string &text)
{
    std::string quoted = "'";
    for(char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string readfilebytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writefilebytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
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
        writefilebytes(where, bytes);
        return where;
    }
};

// Runs the rest of a test from inside a directory and goes back afterwards.
class workingdirectory
{
public:
    explicit workingdirectory(const std::string &dir)
    {
        std::error_code failed;
        saved = std::filesystem::current_path(failed);
        std::filesystem::current_path(dir, failed);
        EXPECT_FALSE(failed) << dir;
    }
    ~workingdirectory()
    {
        std::error_code failed;
        std::filesystem::current_path(saved, failed);
        EXPECT_FALSE(failed) << saved;
    }
    workingdirectory(const workingdirectory &) = delete;
    workingdirectory &operator=(const workingdirectory &) = delete;

private:
    std::filesystem::path saved;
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

// The mean colour (0..255 each) of the w x h pixels of a picture whose top
// left corner is at (x, y), as ImageMagick reads it.
inline bool regionmean(const std::string &image, int x, int y, int w, int h, int rgb[3])
{
    std::string out;
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
    if(!runcommand("convert " + shellquote(image) + " -crop " + crop +
                       " +repage -scale 1x1! -depth 8 -format '%[fx:int(255*r+0.5)] %[fx:int(255*g+0.5)] %[fx:int(255*b+0.5)]' info:",
                   out))
        return false;
    std::istringstream in(out);
    return bool(in >> rgb[0] >> rgb[1] >> rgb[2]);
}

// A box on a picture: size and top left corner.
struct picturebox
{
    int w = 0, h = 0, x = 0, y = 0;
};

// The bounding box, in picture coordinates, of the pixels an ImageMagick fx
// condition picks within the w x h region at (x, y); the whole picture when
// w is 0. An empty pick has w 0.
inline picturebox conditionbox(const std::string &shot, const std::string &condition, int x = 0, int y = 0, int w = 0, int h = 0)
{
    std::string out;
    picturebox b;
    const std::string crop = w ? " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) + " +repage" : "";
    if(runcommand("convert " + shellquote(shot) + crop + " -fx '" + condition + " ? 1 : 0' -format '%@' info:", out))
        sscanf(out.c_str(), "%dx%d+%d+%d", &b.w, &b.h, &b.x, &b.y);
    b.x += x;
    b.y += y;
    return b;
}
