// Path normalisation, home and package directories, the data-file search and directory listing.
#include "base/paths.h"

#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/memory.h"
#include "base/zip.h"

// Turns the relative names of data files into paths that can be opened, and lists directories
// across the same places. A configured directory passes through preparedirectory, which expands
// the home marker, normalises the text and adds the closing slash, and is then kept in
// homedirectory or packagedirectories. resolvepath and listallfiles read these two globals, so
// directories have to be set before the names that need them are looked up. Since each stored
// directory ends with '/', a full path is simply that directory followed by the name.
fixedtext homedirectory = "";
dynarray<packagedirectory> packagedirectories;

// Appends src to the 260-byte dst within its limit (the limit is the whole
// buffer, so a cut result keeps its first 259 characters).
static void appendlimited(char *dst, const char *src, size_t srclen)
{
    // One byte is kept back for the terminator: with 250 characters in dst, room is 9 and a source
    // of 20 is cut to 9.
    size_t l = strnlen(dst, FIXEDTEXT_SIZE - 1);
    size_t room = FIXEDTEXT_SIZE - 1 - l;
    if(srclen > room)
        srclen = room;
    memcpy(dst + l, src, srclen);
    dst[l + srclen] = 0;
}

// ---- normalisation ------------------------------------------------------------------

char *normalisepath(char *text)
{
    // Each round handles one part between '&' signs, shortening the text in place, so the result
    // never outgrows the caller's buffer.
    char *part = text;
    for(;;)
    {
        char *end = strchr(part, '&');
        if(!end)
            end = part + strlen(part);
        char *rest = part;
        if(*part == '<')
        {
            // The search runs on to the last '>' of this part, so several commands in a row are
            // all skipped and their slashes stay untouched.
            char *close = nullptr;
            for(char *c = part; c < end; c++)
                if(*c == '>')
                    close = c;
            // unterminated texture commands: leave this part and all later ones alone
            if(!close)
                break;
            rest = close + 1;
        }
        for(char *c = rest; c < end; c++)
            if(*c == '\\')
                *c = '/';
        // A leading '/' is stepped over, or the empty component before it would pair with a
        // following "../" and "/../x" would turn into the relative "x".
        char *cur = rest;
        if(cur < end && *cur == '/')
            cur++;
        for(;;)
        {
            char *slash = (char *)memchr(cur, '/', size_t(end - cur));
            // the last component is never removed
            if(!slash)
                break;
            // In "a/b/../c" the component "b" is followed by "../", so both go and "a/c" remains.
            // A ".." component is itself never paired, and cur never steps back: "a/b/../../c"
            // ends as "a/../c".
            size_t complen = size_t(slash - cur);
            bool dotdot = complen == 2 && cur[0] == '.' && cur[1] == '.';
            char *after = nullptr;
            if(complen == 1 && cur[0] == '.')
                after = slash + 1;
            else if(!dotdot && end - (slash + 1) >= 3 && !memcmp(slash + 1, "../", 3))
                after = slash + 4;
            if(!after)
            {
                cur = slash + 1;
                continue;
            }
            // drop the component (and its "../"), moving the later parts along
            memmove(cur, after, strlen(after) + 1);
            // The tail has moved left, so end has to move by the same amount to stay on this
            // part's '&' or terminator. cur stays put because a new component now starts there.
            end -= after - cur;
        }
        if(!*end)
            break;
        part = end + 1;
    }
    return text;
}

const char *normalisepathcopy(const char *text)
{
    static fixedtext result;
    copytext(result, text);
    return normalisepath(result);
}

const char *joinrelpath(const char *dir, const char *file, const char *prefix, const char *extra)
{
    // The arguments must not point at an earlier result of this function, because the buffer is
    // emptied before they are read.
    static fixedtext result;
    result[0] = 0;
    if(prefix)
        appendlimited(result, prefix, strlen(prefix));
    if(file[0] == '<')
    {
        // Commands have to stay at the front of the whole text, so they are copied before the
        // directory: "d" and "<c>a.png" give "<c>d/a.png".
        const char *close = strrchr(file, '>');
        if(close)
        {
            appendlimited(result, file, size_t(close + 1 - file));
            file = close + 1;
        }
    }
    if(extra)
        appendlimited(result, extra, strlen(extra));
    if(dir)
    {
        appendlimited(result, dir, strlen(dir));
        appendlimited(result, "/", 1);
    }
    appendlimited(result, file, strlen(file));
    return result;
}

const char *dirpart(const char *path)
{
    static fixedtext result;
    const char *sep = nullptr;
    for(const char *c = path; *c; c++)
        if(*c == '/' || *c == '\\')
            sep = c;
    // Both "x" and "/x" give an empty result; canaccessfile tells them apart by looking at the
    // first character of the path.
    size_t n = sep && sep > path ? size_t(sep - path) : 0;
    if(n > FIXEDTEXT_SIZE - 1)
        n = FIXEDTEXT_SIZE - 1;
    memcpy(result, path, n);
    result[n] = 0;
    return result;
}

int fixdirectoryname(char *text)
{
    normalisepath(text);
    int len = int(strlen(text));
    if(len > 0 && text[len - 1] != '/' && len < FIXEDTEXT_SIZE - 1)
    {
        text[len] = '/';
        text[len + 1] = 0;
    }
    // The added slash is not counted, but one already present is: "a" gives 1 and "a/" gives 2.
    return len;
}

// source must be a different buffer from text, which is emptied before source is copied. Only the
// first marker is replaced.
bool expandhome(char *text, int limit, const char *source)
{
    const char *marker = strstr(source, "$HOME");
    size_t markerlen = 5;
    if(!marker || marker - source >= limit)
    {
        marker = strchr(source, '~');
        markerlen = 1;
    }
    // Without a marker text is left as it was, which is why the caller must have copied source
    // into it beforehand.
    if(!marker || marker - source >= limit)
        return true;
    const char *home = getenv("HOME");
    if(!home || !home[0])
        return false;
    text[0] = 0;
    appendlimited(text, source, size_t(marker - source));
    appendlimited(text, home, strlen(home));
    appendlimited(text, marker + markerlen, strlen(marker + markerlen));
    return true;
}

bool safedataname(const char *name)
{
    // checked as given: normalising first could hide a ".." behind a removed pair
    if(!name[0] || name[0] == '/' || name[0] == '\\')
        return false;
    for(const char *c = name;;)
    {
        // Whole components are compared, so "a..b" and "..." pass while "a/.." and "a\..\b" are
        // refused.
        size_t n = strcspn(c, "/\\");
        if(n == 2 && c[0] == '.' && c[1] == '.')
            return false;
        if(!c[n])
            return true;
        c += n + 1;
    }
}

// ---- files and directories ------------------------------------------------------

static bool writingmode(const char *mode)
{
    return mode[0] == 'w' || mode[0] == 'a';
}

bool canaccessfile(const char *path, const char *mode)
{
    if(writingmode(mode))
    {
        // A file about to be written may not exist yet, so its directory is tested instead.
        const char *dir = dirpart(path);
        // a file of the working directory or of the root has an empty directory part
        if(!dir[0])
            dir = path[0] == '/' || path[0] == '\\' ? "/" : ".";
        return access(dir, R_OK | W_OK) == 0;
    }
    return access(path, R_OK) == 0;
}

bool makedirectory(const char *path)
{
    if(!path[0])
        return false;
    fixedtext dir;
    copytext(dir, path);
    size_t len = strlen(dir);
    // A lone "/" keeps its slash, since dropping it would leave an empty path.
    if(len > 1 && dir[len - 1] == '/')
        dir[len - 1] = 0;
    return mkdir(dir, 0777) == 0;
}

// Creates the missing directories on the way to a file, stopping at the first
// one that cannot be made; the write that follows reports the failure.
static void createpathdirectories(const char *path)
{
    fixedtext dir;
    copytext(dir, path);
    // Starting after a leading '/' avoids testing an empty path. For "h/a/b.cfg" the loop tests
    // "h" and then "h/a"; the file name has no slash after it and is never made a directory.
    char *c = dir[0] == '/' ? dir + 1 : dir;
    for(; *c; c++)
    {
        if(*c != '/')
            continue;
        *c = 0;
        // mkdir fails for a directory that exists, so without the access test the walk would stop
        // at the first one already there.
        if(access(dir, R_OK) != 0 && !makedirectory(dir))
            return;
        *c = '/';
    }
}

// ---- home and package directories ----------------------------------------------

// Expands the home marker, normalises and ends the text with '/'; false when
// HOME is missing or the result is empty or leaves no room for the slash.
static bool preparedirectory(char *work, const char *dir)
{
    copytext(work, dir);
    if(!expandhome(work, FIXEDTEXT_SIZE, dir))
        return false;
    normalisepath(work);
    size_t len = strlen(work);
    if(!len)
        return false;
    if(work[len - 1] != '/')
    {
        // A text of 259 characters without a final slash is refused, because the slash and
        // terminator would need 261 bytes.
        if(len >= FIXEDTEXT_SIZE - 1)
            return false;
        work[len] = '/';
        work[len + 1] = 0;
    }
    return true;
}

const char *sethomedirectory(const char *dir)
{
    // The work happens in a local buffer so that a failure leaves the current home directory as it
    // was.
    fixedtext work;
    if(!preparedirectory(work, dir))
        return nullptr;
    copytext(homedirectory, work);
    return homedirectory;
}

const char *addpackagedirectory(const char *dir)
{
    fixedtext work;
    if(!preparedirectory(work, dir))
        return nullptr;
    // "packages" as a whole component, not at the start
    const char *found = nullptr;
    // "/opt/game/packages/base/" splits into dir "/opt/game/" (dirlen 10) and filter
    // "packages/base/". Names keep their "packages/" beginning, so dir plus name gives the full
    // path again. Reading c[8] is in range: the match covers c[0] to c[7], so it is at worst the
    // terminator.
    for(const char *c = strstr(work, "packages"); c; c = strstr(c + 1, "packages"))
        if(c > work && c[-1] == '/' && c[8] == '/')
        {
            found = c;
            break;
        }
    packagedirectory pd;
    if(found)
    {
        pd.dirlen = int32_t(found - work);
        pd.dir = dupstringlen(work, pd.dirlen);
        pd.filter = dupstring(found);
        pd.filterlen = int32_t(strlen(found));
    }
    else
    {
        pd.dir = dupstring(work);
        pd.dirlen = int32_t(strlen(work));
        pd.filter = nullptr;
        pd.filterlen = 0;
    }
    // The returned text is a separate heap copy, so it stays valid while the array grows, until
    // freepackagedirectories.
    return dynarrayadd(packagedirectories, pd)->dir;
}

void freepackagedirectories()
{
    for(packagedirectory &pd : packagedirectories)
    {
        memfree(pd.dir);
        memfree(pd.filter);
    }
    dynarrayfree(packagedirectories);
}

const char *resolvepath(const char *name, const char *mode)
{
    // name must not point into this buffer, because it is read again for later directories after
    // the buffer has been overwritten.
    static fixedtext result;
    if(homedirectory[0])
    {
        formattext(result, "%s%s", homedirectory, name);
        if(canaccessfile(result, mode))
            return result;
        if(writingmode(mode))
        {
            // The home path is returned even if a directory could not be made, so the caller
            // learns of the failure when opening the file.
            createpathdirectories(result);
            return result;
        }
    }
    else if(writingmode(mode))
        return name;
    // Only reading modes get this far; both branches above return for writing. The filter is
    // compared with the name exactly as given, so "./packages/x" does not match "packages/".
    for(const packagedirectory &pd : packagedirectories)
    {
        if(pd.filter && strncmp(name, pd.filter, size_t(pd.filterlen)))
            continue;
        formattext(result, "%s%s", pd.dir, name);
        if(canaccessfile(result, mode))
            return result;
    }
    return name;
}

// ---- listing ------------------------------------------------------------------

bool listdirectory(const char *dir, bool relative, const char *extension, dynarray<char *> &list)
{
    fixedtext path;
    if(relative)
        formattext(path, "./%s", dir);
    else
        copytext(path, dir);
    DIR *d = opendir(path);
    if(!d)
        return false;
    int extlen = extension ? int(strlen(extension)) : 0;
    while(dirent *e = readdir(d))
    {
        // Without an extension nothing is filtered, so the "." and ".." entries that readdir
        // reports are added too.
        if(!extension)
        {
            dynarrayadd(list, dupstring(e->d_name));
            continue;
        }
        // n is where the dot must be: "a.cfg" with "cfg" gives 5 - 4 = 1, and the copy keeps "a".
        // Requiring at least 1 leaves out a bare ".cfg".
        int n = int(strlen(e->d_name)) - (extlen + 1);
        if(n >= 1 && e->d_name[n] == '.' && !strcmp(&e->d_name[n + 1], extension))
            dynarrayadd(list, dupstringlen(e->d_name, n));
    }
    closedir(d);
    return true;
}

int listallfiles(const char *dir, const char *extension, dynarray<char *> &list)
{
    fixedtext rel;
    copytext(rel, dir);
    normalisepath(rel);
    size_t len = strlen(rel);
    // Filters are matched below against a text without a final slash, so len has to shrink along
    // with it.
    while(len > 1 && rel[len - 1] == '/')
        rel[--len] = 0;

    int places = listdirectory(rel, true, extension, list) ? 1 : 0;
    fixedtext path;
    if(homedirectory[0])
    {
        formattext(path, "%s%s", homedirectory, rel);
        if(listdirectory(path, false, extension, list))
            places++;
    }
    for(const packagedirectory &pd : packagedirectories)
    {
        if(pd.filter)
        {
            // "packages" matches the filter "packages/"
            size_t n = size_t(pd.filterlen) == len + 1 ? len : size_t(pd.filterlen);
            // A directory above the filter is skipped: "packages" does not match "packages/base/",
            // although "packages/base" does.
            if(strncmp(rel, pd.filter, n))
                continue;
        }
        formattext(path, "%s%s", pd.dir, rel);
        if(listdirectory(path, false, extension, list))
            places++;
    }
    return places + listzipfiles(rel, extension, list);
}
