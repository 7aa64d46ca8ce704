// What the driver said it can do, and the reading of its strings and limits, for every room that draws.
#include "engine/core/glcaps.h"

#include <cctype>
#include <cstring>

glcapabilities glcaps = {};

static const char *readglstringdirect(GLenum name)
{
    return (const char *)glGetString(name);
}

const char *(*glstringreader)(GLenum name) = readglstringdirect;

const char *readglstring(GLenum name)
{
    return glstringreader ? glstringreader(name) : nullptr;
}

bool hasglextension(const char *list, const char *name)
{
    if(!list || !name || !name[0])
        return false;
    const size_t len = strlen(name);
    for(const char *at = strstr(list, name); at; at = strstr(at + len, name))
        if((at == list || at[-1] == ' ') && (at[len] == ' ' || at[len] == 0))
            return true;
    return false;
}

int firstnumberin(const char *text)
{
    if(!text)
        return -1;
    while(*text && !isdigit((unsigned char)*text))
        text++;
    if(!*text)
        return -1;
    int n = 0;
    // renderer names carry model numbers, not values that could overflow;
    // stop well before an int would
    for(int digits = 0; isdigit((unsigned char)*text) && digits < 9; text++, digits++)
        n = n * 10 + (*text - '0');
    return n;
}

static void readglintegerdirect(GLenum name, GLint *value)
{
    glGetIntegerv(name, value);
}

void (*glintegerreader)(GLenum name, GLint *value) = readglintegerdirect;
