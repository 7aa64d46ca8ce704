// Script values: conversions between numbers and text, quoting, joining, results and script errors.
#include "engine/script/value.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/script/bytecode.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"

// A value that owns nothing, so a copy of it needs no release.
const scriptvalue nonevalue = {{0}, VAL_NONE};

// commandresult starts out pointing here, so a return function has a place to write before
// anything else is set as the target.
static scriptvalue topresult = {{0}, VAL_NONE};
scriptvalue *commandresult = &topresult;

// While this is not 0, scripterror and scripterrorat return before printing anything.
int nodebugdepth = 0;
// Both are borrowed pointers: runcfgfile sets them around a run and puts the outer file's back
// before it frees the text. scripterrorat uses them to turn a position into a file name and line.
const char *sourcefile = nullptr;
const char *sourcetext = nullptr;

// ---- numbers ------------------------------------------------------------

// Truncation toward zero; NaN and values outside the int range give INT_MIN,
// as the x86 conversion instruction does.
static int32_t floattoint(float f)
{
    // The lower bound is the next float below -2^31, so -2147483648 itself still converts. The
    // test is negated because every comparison with NaN is false; casting NaN or a value out of
    // range would be undefined.
    if(!(f > -2147483904.0f && f < 2147483648.0f))
        return INT32_MIN;
    return int32_t(f);
}

int32_t parseinttext(const char *text, char **end)
{
    // Short decimal numbers, by far the most common texts read as ints (alias
    // arguments), are read here; strtol gives the same result and end for
    // them. Up to 9 digits cannot overflow. Anything else goes to strtol.
    const char *p = text;
    bool negative = *p == '-';
    if(*p == '-' || *p == '+')
        p++;
    // A zero followed by x or another digit is left to strtol, which reads it as hex or octal:
    // "0x1F" gives 31 and "010" gives 8. A lone "0" is read here.
    if(*p >= '0' && *p <= '9' && (*p != '0' || !(p[1] == 'x' || p[1] == 'X' || (p[1] >= '0' && p[1] <= '9'))))
    {
        int32_t n = 0;
        const char *digits = p;
        while(*p >= '0' && *p <= '9' && p - digits < 9)
            n = n * 10 + (*p++ - '0');
        // A tenth digit means the number may not fit, so n is dropped and strtol reads the text
        // again from its start.
        if(!(*p >= '0' && *p <= '9'))
        {
            // As with strtol, end is the first character not read: for "12ab" it points at the
            // 'a'.
            if(end)
                *end = (char *)p;
            return negative ? -n : n;
        }
    }
    // Where long has 64 bits the value can exceed an int, so it is clamped rather than wrapped:
    // "0xFFFFFFFF" gives 2147483647, not -1. Where long has 32 bits strtol clamps by itself.
    long v = strtol(text, end, 0);
    if(v > INT32_MAX)
        return INT32_MAX;
    if(v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}

int32_t parsedecimaltext(const char *text)
{
    // Base 10 ignores the prefixes parseinttext honours: "010" gives 10, and "0x10" gives 0
    // because reading stops at the x.
    long v = strtol(text, nullptr, 10);
    if(v > INT32_MAX)
        return INT32_MAX;
    if(v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}

float parsefloattext(const char *text)
{
    char *end = nullptr;
    double v = strtod(text, &end);
    // A zero that stops right before an x means strtod read no hex number; the int parser then
    // tries it, so "0x10" gives 16 either way.
    if(v == 0 && end != text && (*end == 'x' || *end == 'X'))
        return float(parseinttext(text));
    return float(v);
}

// Three buffers in turn, so at most three converted numbers are valid at once.
static char numberring[3][FIXEDTEXT_SIZE];
static int numberturn = 0;

// The returned text belongs to the ring that floattext also uses. A caller that keeps it, or makes
// three more conversions, must copy it first.
const char *inttext(int32_t i)
{
    numberturn = (numberturn + 1) % 3;
    char *buf = numberring[numberturn];
    snprintf(buf, FIXEDTEXT_SIZE, "%d", i);
    return buf;
}

const char *floattext(float f)
{
    numberturn = (numberturn + 1) % 3;
    char *buf = numberring[numberturn];
    // Whole numbers in the int range keep a decimal, so 3 becomes "3.0" and still reads as a
    // float. Outside that range floattoint gives INT_MIN, the comparison fails and 1e10 becomes
    // "1e+10".
    if(f == float(floattoint(f)))
        snprintf(buf, FIXEDTEXT_SIZE, "%.1f", double(f));
    else
        snprintf(buf, FIXEDTEXT_SIZE, "%.7g", double(f));
    return buf;
}

static bool isdigitchar(char c)
{
    return c >= '0' && c <= '9';
}

// Judges by the first characters only: "3abc", "-5" and "+.5" pass, while "-" and "abc" do not.
// s[2] is read only after s[1] proved to be a '.', so a short text is not overrun.
bool isnumbertext(const char *s)
{
    if(isdigitchar(s[0]))
        return true;
    switch(s[0])
    {
    case '+':
    case '-':
        return isdigitchar(s[1]) || (s[1] == '.' && isdigitchar(s[2]));
    case '.':
        return isdigitchar(s[1]);
    default:
        return false;
    }
}

// Text is true unless it is empty or reads as a zero: "abc", "-" and "0x10" are true, while "",
// "0", "-0.0" and "0abc" are false.
bool textistrue(const char *s)
{
    switch(s[0])
    {
    case '+':
    case '-':
        switch(s[1])
        {
        case '0':
            break;
        case '.':
            // Without a digit after the point this is a word, not a number, and so true; "-.0" is
            // a number and false.
            return !isdigitchar(s[2]) || parsefloattext(s) != 0;
        default:
            return true;
        }
        // a sign followed by '0' reads like a text beginning with '0'
        [[fallthrough]];
    case '0':
    {
        char *end = nullptr;
        long v = strtol(s, &end, 0);
        if(v)
            return true;
        // The int part was 0, but a fraction or exponent may follow: "0.5" stops at the '.' and is
        // read again as a float, which makes it true.
        switch(*end)
        {
        case 'e':
        case '.':
            return parsefloattext(s) != 0;
        default:
            return false;
        }
    }
    case '.':
        return !isdigitchar(s[1]) || parsefloattext(s) != 0;
    case '\0':
        return false;
    default:
        return true;
    }
}

// ---- reading values -------------------------------------------------------

int32_t peekvalueint(scriptpayload p, int type)
{
    // Takes payload and type apart, so the same code serves script values and aliases. The value
    // is neither changed nor freed; code and none count as 0.
    switch(type)
    {
    case VAL_INT:
        return p.i;
    case VAL_FLOAT:
        return floattoint(p.f);
    case VAL_TEXT:
    case VAL_BORROWED:
        return parseinttext(p.cs);
    default:
        return 0;
    }
}

float peekvaluefloat(scriptpayload p, int type)
{
    switch(type)
    {
    case VAL_INT:
        // A float holds integers exactly only up to 2^24, so 16777217 becomes 16777216.
        return float(p.i);
    case VAL_FLOAT:
        return p.f;
    case VAL_TEXT:
    case VAL_BORROWED:
        return parsefloattext(p.cs);
    default:
        return 0;
    }
}

// The caller must not free the result: it is the value's own text, a ring buffer for a number, or
// a constant empty text. The first lasts only as long as the value's storage.
const char *peekvaluetext(scriptpayload p, int type)
{
    switch(type)
    {
    case VAL_INT:
        return inttext(p.i);
    case VAL_FLOAT:
        return floattext(p.f);
    case VAL_TEXT:
    case VAL_BORROWED:
        return p.cs;
    default:
        return "";
    }
}

int32_t tagvalueasint(const scriptvalue &v)
{
    return peekvalueint(v.p, v.type);
}

float tagvalueasfloat(const scriptvalue &v)
{
    return peekvaluefloat(v.p, v.type);
}

const char *tagvalueasstring(const scriptvalue &v)
{
    return peekvaluetext(v.p, v.type);
}

int valuetextlength(const scriptvalue &v)
{
    // A borrowed text lies inside bytecode, and the word just before it holds its length as the
    // operand. The pointer must therefore be the start of that text; one moved further along would
    // read a wrong word.
    if(v.type == VAL_BORROWED)
        return int(codeoperand(((const uint32_t *)v.p.cs)[-1]));
    if(v.type == VAL_TEXT)
        return int(strlen(v.p.s));
    return int(strlen(tagvalueasstring(v)));
}

int32_t valueasint(const identifier *alias)
{
    return peekvalueint(alias->value, alias->valuetype);
}

float valueasfloat(const identifier *alias)
{
    return peekvaluefloat(alias->value, alias->valuetype);
}

const char *valueasstring(const identifier *alias)
{
    return peekvaluetext(alias->value, alias->valuetype);
}

// ---- conversions in place ---------------------------------------------------

void freeownedvalue(scriptvalue &v)
{
    // Only heap texts and code hold something to release; a borrowed text belongs to the code
    // around it. The type is left unchanged, so the caller must overwrite v or stop using it, or
    // the same text would be freed twice.
    switch(v.type)
    {
    case VAL_TEXT:
        memfree(v.p.s);
        break;
    case VAL_CODE:
        releasetempcode(v.p.code);
        break;
    default:
        break;
    }
}

void coerceint(scriptvalue &v)
{
    // Read before freeing: the number may have to be parsed from the text about to be released.
    int32_t i = tagvalueasint(v);
    freevalue(v);
    // The pointer member is cleared first so that no bytes of an old pointer remain beside the
    // smaller number.
    v.p.p = nullptr;
    v.p.i = i;
    v.type = VAL_INT;
}

void coercefloat(scriptvalue &v)
{
    float f = tagvalueasfloat(v);
    freevalue(v);
    v.p.p = nullptr;
    v.p.f = f;
    v.type = VAL_FLOAT;
}

// Afterwards v is a text, but not always an owned one: a borrowed text stays borrowed and still
// depends on its code.
void coercestring(scriptvalue &v)
{
    switch(v.type)
    {
    case VAL_TEXT:
    case VAL_BORROWED:
        return;
    case VAL_INT:
        // The ring buffer will be reused, so the value gets its own heap copy.
        v.p.s = dupstring(inttext(v.p.i));
        break;
    case VAL_FLOAT:
        v.p.s = dupstring(floattext(v.p.f));
        break;
    default:
        freevalue(v);
        v.p.s = dupstring("");
        break;
    }
    v.type = VAL_TEXT;
}

// The copy owns its text even if the source only borrowed it, so it can outlive the code. Code is
// not copied and gives none. Whatever out held is overwritten without being freed.
void copystoredvalue(int type, scriptpayload p, scriptvalue &out)
{
    switch(type)
    {
    case VAL_INT:
    case VAL_FLOAT:
        out.p = p;
        out.type = type;
        break;
    case VAL_TEXT:
    case VAL_BORROWED:
        out.p.s = dupstring(p.cs);
        out.type = VAL_TEXT;
        break;
    default:
        out.p.p = nullptr;
        out.type = VAL_NONE;
        break;
    }
}

// ---- quoting ------------------------------------------------------------

// Three growing buffers in turn; released at exit.
static struct quotering
{
    dynarray<char> bufs[3];
    int turn = 0;
    ~quotering()
    {
        for(dynarray<char> &b : bufs)
            dynarrayfree(b);
    }
} quotes;

const char *quotetext(const char *text)
{
    // A quoted text stays readable through the next two calls; the third one reuses its buffer.
    quotes.turn = (quotes.turn + 1) % 3;
    dynarray<char> &buf = quotes.bufs[quotes.turn];
    buf.count = 0;
    // Worst case: every character escaped to two, plus two quotes and the terminator. For a"b that
    // is 9 bytes, of which 7 are used. The writes below check no bounds and rely on this.
    dynarraygrow(buf, int(strlen(text)) * 2 + 3);
    buf.buf[buf.count++] = '"';
    for(const char *c = text; *c; c++)
    {
        char esc = 0;
        switch(*c)
        {
        case '\t': esc = 't'; break;
        case '\n': esc = 'n'; break;
        case '\f': esc = 'f'; break;
        case '"': esc = '"'; break;
        case '^': esc = '^'; break;
        // a bare carriage return would end the string when it is read back
        case '\r': esc = '\r'; break;
        default: break;
        }
        if(esc)
        {
            buf.buf[buf.count++] = '^';
            buf.buf[buf.count++] = esc;
        }
        else
            buf.buf[buf.count++] = *c;
    }
    buf.buf[buf.count++] = '"';
    // The terminator is not counted in buf.count.
    buf.buf[buf.count] = 0;
    return buf.buf;
}

const char *quoteifneeded(const char *text)
{
    // a word that begins with '$' would be read back as a lookup
    if(text[0] == '$' || text[strcspn(text, "\"/;()[]@ \f\t\r\n")])
        return quotetext(text);
    // This is the caller's own pointer, not a copy, whereas a quoted result lives in the ring of
    // quotetext.
    return text;
}

// dst needs room for n + 1 bytes. The return value is the length without the terminator: the four
// characters a^nb become a, a line feed and b, and 3 is returned.
int unescapetext(char *dst, const char *src, int n)
{
    int d = 0;
    for(int i = 0; i < n; i++)
    {
        char c = src[i];
        if(c == '^')
        {
            // A '^' as the last character has nothing to escape and is dropped.
            if(++i >= n)
                break;
            switch(src[i])
            {
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case 'f': c = '\f'; break;
            // Covers the escaped quote, '^' and carriage return that quotetext writes: the
            // character after the '^' stands for itself.
            default: c = src[i]; break;
            }
        }
        dst[d++] = c;
    }
    dst[d] = 0;
    return d;
}

// Tells whether the text can be put between [ and ] and read back unchanged. One pass skips over
// quoted strings and matches brackets with a stack; whatever could end the block early or be lost
// makes it false.
bool fitsinbrackets(const char *text)
{
    // a form feed or an @ anywhere, quoted or not, would not read back, and
    // a block drops its carriage returns
    if(strpbrk(text, "\f@\r"))
        return false;
    char stack[100];
    int depth = 0;
    for(const char *c = text; *c; c++)
    {
        switch(*c)
        {
        case '/':
            // Outside a string this would begin a comment and swallow the rest of the line,
            // closing bracket included.
            if(c[1] == '/')
                return false;
            break;
        case '"':
            // a string body ends at a quote, a line end or the end; ^ protects
            for(c++; *c && *c != '"' && *c != '\r' && *c != '\n'; c++)
                if(*c == '^' && c[1])
                    c++;
            // The string was not closed on its line. Returning here also keeps the outer loop from
            // stepping past the terminator.
            if(*c != '"')
                return false;
            break;
        case '(':
        case '[':
            // The stack has 100 places; deeper nesting is refused rather than written beyond it.
            if(depth >= 100)
                return false;
            stack[depth++] = *c;
            break;
        case ')':
            // depth is tested first, so an unopened bracket does not index below the stack. In
            // "([)]" the ')' meets '[' on top and fails.
            if(!depth || stack[--depth] != '(')
                return false;
            break;
        case ']':
            if(!depth || stack[--depth] != '[')
                return false;
            break;
        default:
            break;
        }
    }
    return depth == 0;
}

// ---- joining ------------------------------------------------------------

static void appendvaluetext(dynarray<char> &buf, const scriptvalue &v)
{
    const char *text;
    int len;
    switch(v.type)
    {
    case VAL_INT:
    case VAL_FLOAT:
    case VAL_TEXT:
    case VAL_BORROWED:
        // For a number both calls convert it, taking two of the three ring buffers, so text is
        // still intact when it is copied below.
        text = tagvalueasstring(v);
        len = valuetextlength(v);
        break;
    default:
        // None and code add no text, but appendvalues still writes their separators: a, none and b
        // joined with spaces have two spaces between a and b.
        return;
    }
    dynarrayput(buf, text, len);
}

void appendvalues(dynarray<char> &buf, const scriptvalue *values, int count, bool spaced)
{
    for(int i = 0; i < count; i++)
    {
        appendvaluetext(buf, values[i]);
        if(spaced && i + 1 < count)
            dynarrayadd(buf, ' ');
    }
    // The terminator is counted in buf.count, so anything appended later would land behind it.
    dynarrayadd(buf, '\0');
}

char *joinvalues(const scriptvalue *values, int count, bool spaced)
{
    if(count <= 0)
        return dupstring("");
    bool alltext = true;
    // Total length without the terminator. For "ab" and "c" with a space it becomes 1 + 2 + 1 = 4,
    // and 5 bytes are allocated.
    size_t total = spaced ? size_t(count - 1) : 0;
    for(int i = 0; i < count && alltext; i++)
    {
        if(istexttype(values[i].type))
            total += size_t(valuetextlength(values[i]));
        else
            alltext = false;
    }
    // When all values are texts their lengths are known without conversion, so one allocation of
    // the exact size is enough. A single number or other type sends the whole join to the growing
    // buffer below.
    if(alltext)
    {
        char *text = (char *)memalloc(total + 1);
        char *d = text;
        for(int i = 0; i < count; i++)
        {
            int len = valuetextlength(values[i]);
            memcpy(d, values[i].p.cs, size_t(len));
            d += len;
            if(spaced && i + 1 < count)
                *d++ = ' ';
        }
        *d = 0;
        return text;
    }
    dynarray<char> buf;
    appendvalues(buf, values, count, spaced);
    // The buffer is handed over as it is; the caller owns it.
    return buf.buf;
}

char *joinvalueswithprefix(const scriptvalue *values, int count, bool spaced, const char *prefix)
{
    dynarray<char> buf;
    if(prefix)
        dynarrayput(buf, prefix, int(strlen(prefix)));
    // The separator needs both sides: a prefix without values gets no trailing space, and a null
    // prefix leaves no leading one.
    if(spaced && count > 0 && prefix)
        dynarrayadd(buf, ' ');
    appendvalues(buf, values, count, spaced);
    return buf.buf;
}

// ---- results ------------------------------------------------------------

void returntext(char *heaptext)
{
    // Takes ownership, so heaptext must be a heap allocation the caller no longer frees. The
    // earlier content of the result is overwritten, not released.
    commandresult->p.s = heaptext;
    commandresult->type = VAL_TEXT;
}

void returntextcopy(const char *text)
{
    returntext(dupstring(text));
}

void returnmove(scriptvalue &v)
{
    *commandresult = v;
    // The result owns the content now; clearing the type keeps a later release of v from freeing
    // it too.
    v.type = VAL_NONE;
}

// ---- script errors --------------------------------------------------------

void printcallchain(int limit)
{
    int n = 0;
    // The chain ends at the first frame without an alias. It is counted beforehand because the
    // innermost call, printed first, carries the highest number.
    for(callframe *f = currentframe; f && f->alias; f = f->prev)
        n++;
    if(!n)
        return;
    int visited = 0;
    for(callframe *f = currentframe; f && f->alias; f = f->prev)
    {
        visited++;
        int number = n - visited + 1;
        // With 5 calls and a limit of 3, calls 5 and 4 are printed here, 3 and 2 are skipped, and
        // the outermost follows as "..1)". With exactly 3 calls nothing is skipped and the dots
        // are left out.
        if(visited < limit)
            consoleprinttype(CON_ERROR, "  %d) %s", number, f->alias->name);
        else if(number == 1)
            consoleprinttype(CON_ERROR, visited == limit ? "  %d) %s" : "  ..%d) %s", number, f->alias->name);
    }
}

static void scripterrorva(const char *format, va_list args)
{
    consoleprintva(CON_ERROR, format, args);
    // dbgalias is both the switch and the limit: 0 prints no call chain.
    if(dbgalias)
        printcallchain(dbgalias);
}

void scripterror(const char *format, ...)
{
    if(nodebugdepth)
        return;
    va_list args;
    va_start(args, format);
    scripterrorva(format, args);
    va_end(args);
}

// Copies text into a format with every '%' doubled, so that a file name
// cannot act as a placeholder.
static void appendformatliteral(char *dst, size_t size, const char *text)
{
    // Appends to what dst already holds, so dst must be terminated. The loop keeps room for a
    // doubled '%' and the terminator, which means a long name is cut but a pair is not split.
    size_t n = strlen(dst);
    for(; *text && n + 2 < size; text++)
    {
        if(*text == '%')
            dst[n++] = '%';
        dst[n++] = *text;
    }
    dst[n] = 0;
}

void scripterrorat(const char *position, const char *format, ...)
{
    if(nodebugdepth)
        return;
    fixedtext prefixed;
    const char *useformat = format;
    // Only a position inside the current file's text, its terminator included, has a line to name.
    // Errors in other texts, such as an alias body, keep the plain format.
    if(sourcetext && position >= sourcetext && position <= sourcetext + strlen(sourcetext))
    {
        int line = 1;
        for(const char *c = sourcetext; c < position; c++)
            if(*c == '\n')
                line++;
        prefixed[0] = 0;
        if(sourcefile)
        {
            // The name becomes part of a format string, so "50%.cfg" has to go in as "50%%.cfg".
            appendformatliteral(prefixed, sizeof(prefixed), sourcefile);
            snprintf(prefixed + strlen(prefixed), sizeof(prefixed) - strlen(prefixed), ":%d: ", line);
        }
        else
            snprintf(prefixed, sizeof(prefixed), "%d: ", line);
        // The original format follows the prefix, for example "a.cfg:3: ", and its placeholders
        // still match the arguments, since the prefix consumes none.
        appendtext(prefixed, format);
        useformat = prefixed;
    }
    va_list args;
    // va_start must name the last declared parameter, so it takes format even when useformat
    // points to the prefixed text.
    va_start(args, format);
    scripterrorva(useformat, args);
    va_end(args);
}
