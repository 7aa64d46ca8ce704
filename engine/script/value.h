// Tagged script values: kinds and ownership, number/text conversions, quoting, joining, results and script errors.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "base/fixedtext.h"

// A scriptvalue is {payload; type}. Ownership by type:
//   VAL_TEXT      heap text, freed with the value
//   VAL_CODE      points into a code block; a block whose start word is 0 is
//                 temporary and is freed with the value (releasetempcode)
//   VAL_BORROWED  text stored inside compiled code; its length is the operand
//                 of the code word before it
//   VAL_IDENT     an identifier, never owned
// Command handlers set their result through the return* operations, which
// overwrite *commandresult without freeing what it held.
struct identifier;

enum
{
    VAL_NONE = 0,
    VAL_INT = 1,
    VAL_FLOAT = 2,
    VAL_TEXT = 3,
    VAL_ANY = 4,
    VAL_CODE = 5,
    VAL_BORROWED = 6,
    VAL_IDENT = 7
};

// Wanted-result bits of a code word; select a conversion.
enum
{
    RET_NONE = 0,
    RET_INT = 0x40,
    RET_FLOAT = 0x80,
    RET_TEXT = 0xC0,
    RET_MASK = 0xC0
};

union scriptpayload
{
    int32_t i;
    float f;
    char *s;
    const char *cs;
    const uint32_t *code;
    identifier *id;
    void *p;
};

struct scriptvalue
{
    scriptpayload p;
    int32_t type;
};

inline scriptvalue makenonevalue()
{
    scriptvalue v;
    v.p.p = nullptr;
    v.type = VAL_NONE;
    return v;
}
inline scriptvalue makeintvalue(int32_t i)
{
    scriptvalue v;
    v.p.p = nullptr;
    v.p.i = i;
    v.type = VAL_INT;
    return v;
}
inline scriptvalue makefloatvalue(float f)
{
    scriptvalue v;
    v.p.p = nullptr;
    v.p.f = f;
    v.type = VAL_FLOAT;
    return v;
}
// Takes ownership of a heap text.
inline scriptvalue maketextvalue(char *s)
{
    scriptvalue v;
    v.p.s = s;
    v.type = VAL_TEXT;
    return v;
}
inline bool istexttype(int type)
{
    return type == VAL_TEXT || type == VAL_BORROWED;
}

// The none value, pushed onto argument aliases bound without a value.
extern const scriptvalue nonevalue;

// ---- reading a value without changing it ------------------------------------

int32_t peekvalueint(scriptpayload p, int type);
float peekvaluefloat(scriptpayload p, int type);
// The text of a value: ints and floats through the number ring, texts as they
// are, other types "".
const char *peekvaluetext(scriptpayload p, int type);
int32_t tagvalueasint(const scriptvalue &v);
float tagvalueasfloat(const scriptvalue &v);
const char *tagvalueasstring(const scriptvalue &v);
// Length of a text value (a borrowed text's from its code word).
int valuetextlength(const scriptvalue &v);

// The value of an alias (its value type and payload).
int32_t valueasint(const identifier *alias);
float valueasfloat(const identifier *alias);
const char *valueasstring(const identifier *alias);

// ---- conversions in place -------------------------------------------------

void coerceint(scriptvalue &v);
void coercefloat(scriptvalue &v);
// Numbers become owned text; none, code and identifier become "". Texts
// (owned or borrowed) are left exactly as they are.
void coercestring(scriptvalue &v);
// By wanted bits: RET_INT, RET_FLOAT, RET_TEXT or RET_NONE (nothing).
// Inline because the executor converts after every call and statement, and
// most values already have the wanted type.
// RET_NONE, the most frequent, is tested first.
inline void coercetotype(scriptvalue &v, int wanted)
{
    wanted &= RET_MASK;
    if(wanted == RET_NONE)
        return;
    if(wanted == RET_INT)
    {
        if(v.type != VAL_INT)
            coerceint(v);
    }
    else if(wanted == RET_FLOAT)
    {
        if(v.type != VAL_FLOAT)
            coercefloat(v);
    }
    else if(v.type != VAL_TEXT)
        coercestring(v);
}
// A new owned value from a stored type and payload (texts are copied).
void copystoredvalue(int type, scriptpayload p, scriptvalue &out);

// Frees an owned text or a temporary code block; freevalue tests the type
// inline, since most values the executor drops own nothing.
void freeownedvalue(scriptvalue &v);
inline void freevalue(scriptvalue &v)
{
    if(v.type == VAL_TEXT || v.type == VAL_CODE)
        freeownedvalue(v);
}
inline void clearvalue(scriptvalue &v)
{
    freevalue(v);
    v.type = VAL_NONE;
    v.p.p = nullptr;
}
inline void freevaluerange(scriptvalue *values, int &count, int start)
{
    for(int i = start; i < count; i++)
        freevalue(values[i]);
    count = start;
}

// ---- numbers and text -------------------------------------------------------

// strtol base 0 with a 32-bit long's saturation; end as strtol's.
int32_t parseinttext(const char *text, char **end = nullptr);
// A decimal int with the same saturation; 0 when the text holds no number.
int32_t parsedecimaltext(const char *text);
// strtod; a text read as 0 that stops at 'x' or 'X' is read again by strtol
// base 0 (so "0x1F" is 31).
float parsefloattext(const char *text);
// "%d", through a ring of three buffers shared with floattext.
const char *inttext(int32_t i);
// "%.1f" when the value is integral (within the int range), else "%.7g".
const char *floattext(float f);
// Truth of a text, used by every condition of the language.
bool textistrue(const char *text);
// A first character that is a digit, or '.' followed by a digit, or a sign
// followed by a digit or by '.' and a digit.
bool isnumbertext(const char *text);

// ---- quoting ------------------------------------------------------------

// The text between double quotes with ^t ^n ^f ^" ^^ escapes, and '^' before
// a carriage return; the result lives in a ring of three buffers.
const char *quotetext(const char *text);
// The text itself unless it holds a quote, / ; ( ) [ ] @, or white space.
const char *quoteifneeded(const char *text);
// Undoes quotetext's escapes on n bytes of src into dst (which may be src);
// returns the length written. dst needs n + 1 bytes.
int unescapetext(char *dst, const char *src, int n);
// Whether the text can be written between [ and ] and read back unchanged.
bool fitsinbrackets(const char *text);

// ---- joining ------------------------------------------------------------

// Appends the texts of the values to buf, single spaces between them when
// spaced, then a terminator counted in buf's length.
void appendvalues(dynarray<char> &buf, const scriptvalue *values, int count, bool spaced);
char *joinvalues(const scriptvalue *values, int count, bool spaced);
char *joinvalueswithprefix(const scriptvalue *values, int count, bool spaced, const char *prefix);

// ---- results ------------------------------------------------------------

extern scriptvalue *commandresult;

// Inline: the arithmetic commands are little more than these.
inline void returnint(int32_t i)
{
    commandresult->p.p = nullptr;
    commandresult->p.i = i;
    commandresult->type = VAL_INT;
}
inline void returnfloat(float f)
{
    commandresult->p.p = nullptr;
    commandresult->p.f = f;
    commandresult->type = VAL_FLOAT;
}
void returntext(char *heaptext);
void returntextcopy(const char *text);
void returnmove(scriptvalue &v);

// ---- script errors --------------------------------------------------------

// Raised while the nodebug command runs its body: errors are suppressed.
extern int nodebugdepth;
// The configuration file being run, for line numbers in compiler errors.
extern const char *sourcefile;
extern const char *sourcetext;

void scripterror(const char *format, ...) PRINTF_FORMAT(1, 2);
void scripterrorat(const char *position, const char *format, ...) PRINTF_FORMAT(2, 3);
// Prints the alias call chain, innermost first, at most `limit` - 1 frames and
// the outermost one.
void printcallchain(int limit);
