// Built-in commands on texts: joining, formatting, cutting, replacing, escaping, comparing and printing.
#include <cstring>

#include "base/charset.h"
#include "base/dynarray.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"

// Texts are limited only by memory; none of these commands reports an error.

// ---- joining and formatting --------------------------------------------------

static void concat(scriptvalue *args, int count)
{
    // joinvalues allocates the joined text and returntext hands that allocation to the result, so
    // nothing is freed here. With no arguments the result is an empty text, not a null.
    returntext(joinvalues(args, count, true));
}
SCRIPTCOMMAND(concat, "V");

static void concatword(scriptvalue *args, int count)
{
    // Same path without the separator: foo, 1 and bar give foo1bar.
    returntext(joinvalues(args, count, false));
}
SCRIPTCOMMAND(concatword, "V");

// %1..%9 are the arguments after the format (nothing when not given); '%'
// before any other character gives that character; a final '%' ends it.
static void format(scriptvalue *args, int count)
{
    // With no arguments there is no args[0] to read as the format.
    if(count <= 0)
    {
        returntextcopy("");
        return;
    }
    // the format must not share the number ring with the arguments' texts
    coercestring(args[0]);
    // Not freed in this function: its buffer itself becomes the result at the end.
    dynarray<char> out;
    for(const char *f = args[0].p.cs; *f; f++)
    {
        if(*f != '%')
        {
            dynarrayadd(out, *f);
            continue;
        }
        char c = *++f;
        // f already stands on the terminator here; going on would let the loop step past the end
        // of the format.
        if(!c)
            break;
        if(c >= '1' && c <= '9')
        {
            // The format is args[0], so the digit is the index itself: with count 3, %2 reads
            // args[2] and %3 adds nothing.
            int i = c - '0';
            if(i < count)
            {
                // A number's text lies in a shared ring of three buffers, so it is copied out
                // before the next placeholder converts another.
                const char *text = tagvalueasstring(args[i]);
                dynarrayput(out, text, int(strlen(text)));
            }
        }
        else
            dynarrayadd(out, c);
    }
    dynarrayadd(out, '\0');
    returntext(out.buf);
}
SCRIPTCOMMAND(format, "V");

// ---- cutting and replacing --------------------------------------------------------

static void substr(const char *text, int32_t *start, int32_t *count, int32_t *given)
{
    int32_t length = int32_t(strlen(text));
    // The start is clamped into the text, so offset may equal length and n is then 0. For "hello"
    // with start 1 and count 3, offset is 1, 4 bytes remain and n becomes 3: "ell".
    int32_t offset = *start < 0 ? 0 : (*start > length ? length : *start);
    int32_t n = length - offset;
    if(*given > 2 && *count < n)
        n = *count < 0 ? 0 : *count;
    returntext(dupstringlen(text + offset, n));
}
SCRIPTCOMMAND(substr, "siiN");

static void strreplace(const char *text, const char *oldtext, const char *newtext)
{
    size_t oldlen = strlen(oldtext), newlen = strlen(newtext);
    // strstr finds an empty text at once and the loop would advance by 0 bytes, without end.
    if(!oldlen)
    {
        returntextcopy(text);
        return;
    }
    dynarray<char> out;
    // The search resumes after each match in the source, so matches do not overlap and inserted
    // text is not searched again: "aaa" with "aa" replaced by "b" gives "ba".
    for(const char *found; (found = strstr(text, oldtext)); text = found + oldlen)
    {
        dynarrayput(out, text, int(found - text));
        dynarrayput(out, newtext, int(newlen));
    }
    // The tail goes in with its terminator, hence the + 1.
    dynarrayput(out, text, int(strlen(text)) + 1);
    returntext(out.buf);
}
SCRIPTCOMMAND(strreplace, "sss");

static void stripcolors(const char *text)
{
    int length = int(strlen(text));
    // The limit passed to cleantext is at least 1 even for an empty text; the two extra bytes
    // cover that limit and the terminator.
    char *clean = (char *)memalloc(size_t(length) + 2);
    cleantext(clean, text, true, length > 0 ? length : 1);
    returntext(clean);
}
SCRIPTCOMMAND(stripcolors, "s");

// ---- escaping ----------------------------------------------------------------------

static void escape(const char *text)
{
    // quotetext returns one of its own reused buffers, which the result must not own, so it is
    // copied.
    returntextcopy(quotetext(text));
}
SCRIPTCOMMAND(escape, "s");

static void unescape(const char *text)
{
    int length = int(strlen(text));
    // Unescaping can only shorten a text, so its length plus the terminator is enough.
    char *plain = (char *)memalloc(size_t(length) + 1);
    unescapetext(plain, text, length);
    returntext(plain);
}
SCRIPTCOMMAND(unescape, "s");

// ---- measuring and comparing ---------------------------------------------------------

static void strlencommand(const char *text)
{
    // Counts bytes, as substr and strstr do for their offsets.
    returnint(int32_t(strlen(text)));
}
SCRIPTCOMMANDN(strlen, strlencommand, "s");

static void strstrcommand(const char *text, const char *sought)
{
    const char *found = strstr(text, sought);
    // An empty sought text is found at offset 0.
    returnint(found ? int32_t(found - text) : -1);
}
SCRIPTCOMMANDN(strstr, strstrcommand, "ss");

static void eqs(const char *a, const char *b) { returnint(strcmp(a, b) == 0); }
SCRIPTCOMMANDTEXT("=s", eqs, "ss");
// Under this name too, equal texts give 1, whereas C's strcmp gives 0 for them.
SCRIPTCOMMANDN(strcmp, eqs, "ss");
static void nes(const char *a, const char *b) { returnint(strcmp(a, b) != 0); }
SCRIPTCOMMANDTEXT("!=s", nes, "ss");
// The order is by byte value, not by number: "10" comes before "9".
static void lts(const char *a, const char *b) { returnint(strcmp(a, b) < 0); }
SCRIPTCOMMANDTEXT("<s", lts, "ss");
static void gts(const char *a, const char *b) { returnint(strcmp(a, b) > 0); }
SCRIPTCOMMANDTEXT(">s", gts, "ss");
static void les(const char *a, const char *b) { returnint(strcmp(a, b) <= 0); }
SCRIPTCOMMANDTEXT("<=s", les, "ss");
static void ges(const char *a, const char *b) { returnint(strcmp(a, b) >= 0); }
SCRIPTCOMMANDTEXT(">=s", ges, "ss");

// ---- printing ------------------------------------------------------------------------

static void echo(const char *text)
{
    // The text is passed as an argument, not as the format, so a '%' in it is printed as it
    // stands.
    consoleprint("\f1%s", text);
}
SCRIPTCOMMAND(echo, "C");

static void errorcommand(const char *text)
{
    consoleprinttype(CON_ERROR, "%s", text);
}
SCRIPTCOMMANDN(error, errorcommand, "C");
