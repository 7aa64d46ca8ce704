// The internal 8-bit character set and its UTF-8 conversion.
#pragma once

#include <cstdint>

// Text inside the programs is one byte per character in a fixed set of our
// own: ASCII in the printable range and 0x09..0x0D, plus Latin-1, Latin
// Extended-A and Cyrillic letters in the byte values ASCII leaves free.
// Files, the log and the clipboard are UTF-8 and convert through these tables.
extern const uint16_t charsetcodepoints[256];
extern const uint8_t charsetflags[256];

enum
{
    CHAR_PRINT = 0x01,  // every byte but 0x00, 0x09..0x0D and the space
    CHAR_SPACE = 0x02,  // 0x09..0x0D and the space
    CHAR_DIGIT = 0x04,  // '0'..'9'
    CHAR_ALPHA = 0x08,  // ASCII letters and every non-ASCII character
    CHAR_LOWER = 0x10,
    CHAR_UPPER = 0x20,
    CHAR_EXTENDED = 0x40 // code point at or above 0x80
};

inline bool ischarprint(uint8_t c) { return (charsetflags[c] & CHAR_PRINT) != 0; }
inline bool ischarspace(uint8_t c) { return (charsetflags[c] & CHAR_SPACE) != 0; }
inline bool ischardigit(uint8_t c) { return (charsetflags[c] & CHAR_DIGIT) != 0; }
inline bool ischaralpha(uint8_t c) { return (charsetflags[c] & CHAR_ALPHA) != 0; }
inline bool ischaralnum(uint8_t c) { return (charsetflags[c] & (CHAR_ALPHA | CHAR_DIGIT)) != 0; }
inline bool ischarlower(uint8_t c) { return (charsetflags[c] & CHAR_LOWER) != 0; }
inline bool ischarupper(uint8_t c) { return (charsetflags[c] & CHAR_UPPER) != 0; }

// The internal byte of a code point, or 0 when it has none (dropped).
uint8_t codepointtointernal(uint32_t cp);

// Decodes UTF-8 into internal bytes; returns the number written. dst may be
// src (the output never overtakes the input). An incomplete sequence at the
// end is left unconsumed. When consumed is given, the number of source bytes
// taken is added to it.
int utf8tointernal(uint8_t *dst, int dstlen, const uint8_t *src, int srclen, int *consumed);
// Encodes internal bytes as UTF-8; returns the number of bytes written. Stops
// before the first character that does not fit whole. When consumed is given,
// the number of internal bytes taken is added to it.
int internaltoutf8(uint8_t *dst, int dstlen, const uint8_t *src, int srclen, int *consumed);

// Copies src into dst (dst may be src) without colour codes (a form feed and
// the byte after it) and unprintable bytes; white space passes when keepspace.
// At most maxchars (>= 1) characters, then a terminator: dst needs
// maxchars + 1 bytes.
void cleantext(char *dst, const char *src, bool keepspace, int maxchars);
