// Fixed text buffers and heap copies of text.
#include "base/fixedtext.h"

#include <cstdio>
#include <cstring>

#include "base/memory.h"

// Copies, appends, formats and duplicates C strings. The bounded appends find the end of the text
// in the destination and pass the space left to the sized copy, which cuts the source and writes
// the terminator. The duplicates come from memalloc, so the caller has to free them.
void copytextsize(char *dst, const char *src, size_t size)
{
    size_t n = strlen(src);
    // The last byte is kept for the terminator: with size 260, a source of 300 characters gives n
    // = 259.
    if(n >= size)
        n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

void copytext(char *dst, const char *src)
{
    copytextsize(dst, src, FIXEDTEXT_SIZE);
}

void appendtext(char *dst, const char *src)
{
    // The length search stops at the buffer's size, so a destination without a terminator is not
    // read past its end.
    size_t l = strnlen(dst, FIXEDTEXT_SIZE);
    if(l < FIXEDTEXT_SIZE)
        copytextsize(dst + l, src, FIXEDTEXT_SIZE - l);
    dst[FIXEDTEXT_SIZE - 1] = 0;
}

char *appendtext(char *dst, const char *src, int size)
{
    if(size <= 0)
        return dst;
    size_t l = strnlen(dst, size_t(size));
    if(l >= size_t(size))
    {
        dst[size - 1] = 0;
        return dst;
    }
    copytextsize(dst + l, src, size_t(size) - l);
    return dst + l;
}

int formattextva(char *dst, const char *format, va_list args)
{
    int n = vsnprintf(dst, FIXEDTEXT_SIZE, format, args);
    dst[FIXEDTEXT_SIZE - 1] = 0;
    return n;
}

int formattext(char *dst, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = formattextva(dst, format, args);
    va_end(args);
    return n;
}

char *dupstring(const char *text)
{
    size_t n = strlen(text) + 1;
    char *s = (char *)memalloc(n);
    memcpy(s, text, n);
    return s;
}

char *dupstringlen(const char *text, int n)
{
    if(n < 0)
        n = 0;
    char *s = (char *)memalloc(size_t(n) + 1);
    size_t l = strnlen(text, size_t(n));
    memcpy(s, text, l);
    // Clears the terminator and any unused tail: for "ab" with n = 5, two bytes are copied and
    // four zeroed.
    memset(s + l, 0, size_t(n) + 1 - l);
    return s;
}
