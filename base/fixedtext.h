// Fixed 260-byte text buffers with bounded copy, append and format, and heap copies of text.
#pragma once

#include <cstdarg>
#include <cstddef>

// A fixedtext holds at most 259 characters and a terminator. Names, paths,
// keys and messages use it; longer text lives on the heap (dupstring).
enum
{
    FIXEDTEXT_SIZE = 260
};
typedef char fixedtext[FIXEDTEXT_SIZE];

#if defined(__GNUC__)
#define PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PRINTF_FORMAT(fmt, args)
#endif

// Copies the first 259 characters of src at most.
void copytext(char *dst, const char *src);
// Bounded concatenation: the result is cut at 259 characters.
void appendtext(char *dst, const char *src);
// Bounded concatenation into a buffer of `size` bytes: as much of src as fits
// goes after the buffer's text and the buffer ends at size - 1 at the latest.
// Returns where src went, or dst when the buffer was already full.
char *appendtext(char *dst, const char *src, int size);
// Formats into the 260-byte target (cut at 259 characters); returns the
// length the whole text would have had, which can exceed 259.
int formattext(char *dst, const char *format, ...) PRINTF_FORMAT(2, 3);
int formattextva(char *dst, const char *format, va_list args);

// Copies into a buffer of `size` bytes (size >= 1), cut to size - 1 characters.
void copytextsize(char *dst, const char *src, size_t size);

// A new heap copy of text (freed with memfree).
char *dupstring(const char *text);
// A new heap text of the first n characters of text (or all of a shorter one).
char *dupstringlen(const char *text, int n);
