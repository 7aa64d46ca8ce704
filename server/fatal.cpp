// The server program's one fatal exit: the host closed, the message on standard error and in a log file.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/charset.h"
#include "base/fixedtext.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/serverlog.h"

void fatalerror(const char *format, ...)
{
    closeserverhost();
    fixedtext message;
    va_list args;
    va_start(args, format);
    formattextva(message, format, args);
    va_end(args);
    // standard output needs no copy: the message goes to standard error anyway
    if(logstream() != stdout)
        serverlog("%s", message);
    // the terminal reads UTF-8, not the internal character set
    uint8_t text[2 * FIXEDTEXT_SIZE];
    int n = internaltoutf8(text, int(sizeof(text)) - 1, (const uint8_t *)message, int(strnlen(message, FIXEDTEXT_SIZE - 1)), nullptr);
    text[n] = 0;
    fprintf(stderr, "server error: %s\n", (const char *)text);
    stoplogfile();
    exit(EXIT_FAILURE);
}
