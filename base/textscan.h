// Reading numbers out of text lines as sscanf does, without sscanf's set-up for every call.
#pragma once

#include <cstdarg>

// scantext(text, format, ...) returns what sscanf(text, format, ...) returns
// and stores what it stores, for formats made of white space, literal
// characters and the directives %d, %hu, %f and %n. It reads the numbers
// itself (strtol, strtoul, strtof, as sscanf does underneath) and hands the
// whole call to vsscanf for any other directive, and for a number whose end
// sscanf might read differently: one written other than as plain decimal
// digits with an optional point and exponent, or one followed directly by a
// letter, digit, point or sign. The model readers read every line of large
// text files this way. Any thread.
int scantext(const char *text, const char *format, ...) __attribute__((format(scanf, 2, 3)));
int vscantext(const char *text, const char *format, va_list args);
