// Reading numbers out of text lines as sscanf does, without sscanf's set-up for every call.
#include "base/textscan.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

bool isscanspace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isdigitchar(char c)
{
    return c >= '0' && c <= '9';
}

// Plain decimal: [+-] digits [. digits] [(e|E) [+-] digits], some digit
// before the exponent. sscanf reads exactly such a word and converts it as
// strtof does.
bool plaindecimal(const char *c, const char *end)
{
    if(c < end && (*c == '+' || *c == '-'))
        c++;
    bool digits = false;
    while(c < end && isdigitchar(*c))
        c++, digits = true;
    if(c < end && *c == '.')
        for(c++; c < end && isdigitchar(*c); c++)
            digits = true;
    if(!digits)
        return false;
    if(c < end && (*c == 'e' || *c == 'E'))
    {
        c++;
        if(c < end && (*c == '+' || *c == '-'))
            c++;
        if(c >= end || !isdigitchar(*c))
            return false;
        while(c < end && isdigitchar(*c))
            c++;
    }
    return c == end;
}

// A plain decimal of at most 2^24 as its digits' integer and a power of
// ten within 10^10 either way: the integer and the power are both floats
// exactly, so one multiplication or division rounds the true value once,
// to the float strtof gives. False, leaving it to strtof, otherwise.
bool shortdecimal(const char *c, const char *&end, float &out)
{
    static const float powers[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    bool negative = *c == '-';
    if(*c == '+' || *c == '-')
        c++;
    uint32_t digits = 0;
    int scale = 0, count = 0;
    for(; isdigitchar(*c); c++, count++)
    {
        if(digits > (1u << 24) / 10)
            return false;
        digits = digits * 10 + uint32_t(*c - '0');
    }
    if(*c == '.')
        for(c++; isdigitchar(*c); c++, count++, scale--)
        {
            if(digits > (1u << 24) / 10)
                return false;
            digits = digits * 10 + uint32_t(*c - '0');
        }
    if(!count)
        return false;
    if(*c == 'e' || *c == 'E')
    {
        const char *e = c + 1;
        bool down = *e == '-';
        if(*e == '+' || *e == '-')
            e++;
        if(!isdigitchar(*e))
            return false;
        int power = 0;
        for(; isdigitchar(*e); e++)
        {
            if(power > 100)
                return false;
            power = power * 10 + (*e - '0');
        }
        scale += down ? -power : power;
        c = e;
    }
    if(digits > (1u << 24) || scale < -10 || scale > 10)
        return false;
    float v = scale >= 0 ? float(digits) * powers[scale] : float(digits) / powers[-scale];
    out = negative ? -v : v;
    end = c;
    return true;
}

// An integer of at most nine digits, as strtol reads it; false, leaving
// longer ones to strtol, otherwise.
bool shortinteger(const char *c, const char *&end, long &out)
{
    bool negative = *c == '-';
    if(*c == '+' || *c == '-')
        c++;
    long v = 0;
    int count = 0;
    for(; isdigitchar(*c); c++)
        if(++count > 9)
            return false;
        else
            v = v * 10 + (*c - '0');
    if(!count)
        return false;
    out = negative ? -v : v;
    end = c;
    return true;
}

// A character sscanf might still read as part of a number.
bool mightcontinue(char c)
{
    return isdigitchar(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
}

enum
{
    SCAN_UNSURE = -2
};

// The scan itself; SCAN_UNSURE when vsscanf must decide.
int scan(const char *text, const char *format, va_list args)
{
    const char *in = text;
    int done = 0;
    for(const char *f = format; *f; f++)
    {
        if(isscanspace(*f))
        {
            while(isscanspace(*in))
                in++;
            continue;
        }
        if(*f != '%')
        {
            if(!*in)
                return done ? done : EOF;
            if(*in != *f)
                return done;
            in++;
            continue;
        }
        f++;
        bool half = false;
        if(*f == 'h')
        {
            half = true;
            f++;
        }
        if(*f == 'n' && !half)
        {
            *va_arg(args, int *) = int(in - text);
            continue;
        }
        if((*f != 'd' && *f != 'u' && *f != 'f') || (half != (*f == 'u')))
            return SCAN_UNSURE;
        // every number directive skips white space first
        while(isscanspace(*in))
            in++;
        if(!*in)
            return done ? done : EOF;
        char *end = nullptr;
        // a sign alone is read and then fails, as an input or a matching
        // failure by what follows: sscanf tells
        const char *shortend = nullptr;
        long whole = 0;
        if(*f != 'f' && shortinteger(in, shortend, whole))
        {
            end = const_cast<char *>(shortend);
            if(*f == 'd')
                *va_arg(args, int *) = int(whole);
            else
                *va_arg(args, unsigned short *) = (unsigned short)(unsigned long)whole;
        }
        else if(*f == 'd')
        {
            long v = strtol(in, &end, 10);
            if(end == in)
                return SCAN_UNSURE;
            *va_arg(args, int *) = int(v);
        }
        else if(*f == 'u')
        {
            unsigned long v = strtoul(in, &end, 10);
            if(end == in)
                return SCAN_UNSURE;
            *va_arg(args, unsigned short *) = (unsigned short)v;
        }
        else
        {
            float v = 0;
            if(shortdecimal(in, shortend, v))
                end = const_cast<char *>(shortend);
            else
            {
                v = strtof(in, &end);
                if(end == in || !plaindecimal(in, end))
                    return SCAN_UNSURE;
            }
            if(mightcontinue(*end))
                return SCAN_UNSURE;
            *va_arg(args, float *) = v;
        }
        in = end;
        done++;
    }
    return done;
}

} // namespace

int vscantext(const char *text, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int n = scan(text, format, copy);
    va_end(copy);
    if(n == SCAN_UNSURE)
        n = vsscanf(text, format, args);
    return n;
}

int scantext(const char *text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vscantext(text, format, args);
    va_end(args);
    return n;
}
