// A fresh temporary directory for tests that touch files, removed with its contents afterwards.
#pragma once

#include <cstdlib>
#include <string>

#include <ftw.h>
#include <unistd.h>

#include <gtest/gtest.h>

class tempdirectory
{
public:
    tempdirectory()
    {
        char pattern[] = "/tmp/kelvotest.XXXXXX";
        const char *made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = made ? made : "";
    }
    ~tempdirectory()
    {
        if(!path.empty())
            nftw(path.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS);
    }
    tempdirectory(const tempdirectory &) = delete;
    tempdirectory &operator=(const tempdirectory &) = delete;

    // The directory with a trailing '/'.
    std::string dir() const { return path + "/"; }
    // A path inside it.
    std::string file(const std::string &name) const { return path + "/" + name; }

    std::string path;

private:
    static int removeentry(const char *p, const struct stat *, int, struct FTW *)
    {
        return remove(p);
    }
};

// Runs the test body's file work from inside a directory and comes back.
class workingdirectory
{
public:
    explicit workingdirectory(const std::string &dir)
    {
        char buf[4096];
        saved = getcwd(buf, sizeof(buf)) ? buf : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
    }
    ~workingdirectory()
    {
        if(chdir(saved.c_str()) != 0)
            ADD_FAILURE() << "could not return to " << saved;
    }
    workingdirectory(const workingdirectory &) = delete;
    workingdirectory &operator=(const workingdirectory &) = delete;

private:
    std::string saved;
};
