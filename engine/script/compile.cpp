// The script compiler: characters, words, statements, command calls shaped by signature, lookups and bracket blocks.
#include "engine/script/compile.h"

#include <climits>
#include <cstring>

#include "base/charset.h"
#include "engine/script/bytecode.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"

// Sections: emitting, characters and words, lookups, bracket blocks,
// arguments, command calls, statements, whole texts.

enum
{
    MAXWORDNESTING = 100,  // openers a word may hold
    MAXBLOCKPIECES = 24,   // pieces a bracket block joins at once
    MAXCOMPILEDEPTH = 1000 // nesting compiled; far beyond what a run can reach
};

// Nesting of the compile in progress. Text nested deeper (only hostile text
// is) is not compiled: one error, and the rest of the text is passed over
// without the messages about unclosed brackets it leaves behind.
static int compiledepth = 0;
// Set at the first hit of the depth limit and cleared by leavecompile when the outermost level
// ends, so the next compile reports its errors again.
static bool compileabandoned = false;

// A true result must be paired with one leavecompile; after false nothing was counted, so the
// caller must not call it.
static bool entercompile(const char *&p)
{
    if(compiledepth >= MAXCOMPILEDEPTH)
    {
        // The limit can be hit more than once in one compile. A block made from a word, a string
        // or an already scanned bracket is read through a cursor of its own, so the outer text
        // goes on after the inner one was given up.
        if(!compileabandoned)
            scripterrorat(p, "exceeded recursion limit");
        compileabandoned = true;
        // With the cursor on the final zero, each enclosing loop that shares it sees the end of
        // the text and unwinds.
        p += strlen(p);
        return false;
    }
    compiledepth++;
    return true;
}

static void leavecompile()
{
    if(--compiledepth == 0)
        compileabandoned = false;
}

static inline void emitword(codebuffer &code, uint32_t word)
{
    dynarrayadd(code, word);
}

// Wanted-result bits of a wanted type; 0 for the types that take no conversion.
static int wantedbits(int wanted)
{
    switch(wanted)
    {
    case VAL_INT:
        return RET_INT;
    case VAL_FLOAT:
        return RET_FLOAT;
    case VAL_TEXT:
        return RET_TEXT;
    default:
        return RET_NONE;
    }
}

// The wanted bits, or the natural type's bits for the types without any.
static int wantedornatural(int wanted, int natural)
{
    int bits = wantedbits(wanted);
    return bits ? bits : natural;
}

// Packs an instruction into one word: opcode and result bits in the low 8 bits, the identifier's
// index in the upper 24. Index 5 adds 0x500 to the opcode.
static uint32_t identword(int op, const identifier *id, int bits = 0)
{
    return uint32_t(op | bits) | uint32_t(id->index) << 8;
}

// ---- emitting -----------------------------------------------------------------

void emitintconst(codebuffer &code, int32_t value)
{
    // An immediate keeps its value in the upper 24 bits, hence the signed 24-bit range. -1 becomes
    // 0xFFFFFF00 plus the opcode; 0x800000 would look like a negative number there and takes the
    // two-word form instead.
    if(value >= -0x800000 && value <= 0x7FFFFF)
        emitword(code, uint32_t(value) << 8 | OP_IMMEDIATE | RET_INT);
    else
    {
        emitword(code, OP_CONSTWORD | RET_INT);
        emitword(code, uint32_t(value));
    }
}

// A whole number in the 24-bit range is stored as an integer immediate marked RET_FLOAT; other
// values follow the header word as their raw bits. 3.0 takes one word, 0.5 takes two.
void emitfloatconst(codebuffer &code, float value)
{
    // The range is tested before the cast because converting an out-of-range float to an integer
    // is undefined. NaN fails the comparisons and so goes to the two-word form as well.
    if(value >= -8388608.0f && value <= 8388607.0f && float(int32_t(value)) == value)
        emitword(code, uint32_t(int32_t(value)) << 8 | OP_IMMEDIATE | RET_FLOAT);
    else
    {
        uint32_t bits = 0;
        memcpy(&bits, &value, sizeof(bits));
        emitword(code, OP_CONSTWORD | RET_FLOAT);
        emitword(code, bits);
    }
}

void emitnull(codebuffer &code)
{
    emitword(code, OP_IMMEDIATE | RET_NONE);
}

// The upper three bytes are zero, which makes this the same word that emittextconst builds for an
// owned text of length 0.
void emitemptytext(codebuffer &code)
{
    emitword(code, OP_IMMEDIATE | RET_TEXT);
}

// The words of a text after its header word: the characters, a terminator and
// zero padding up to the word boundary.
static void emittextwords(codebuffer &code, const char *text, int length)
{
    // The extra word guarantees room for the terminator: 3 characters take one word, 4 take two, 7
    // take two and 8 take three.
    int words = length / 4 + 1;
    bufferview<uint32_t> tail = dynarrayreserve(code, words);
    // Clearing the whole tail first supplies both the terminator and the padding, so the copy
    // below needs only the characters themselves.
    memset(tail.buf, 0, size_t(words) * sizeof(uint32_t));
    memcpy(tail.buf, text, size_t(length));
    // The reserved words become part of the code only here, after they are filled.
    code.count += words;
}

// The length shares the header word with the opcode and has 24 bits there, so a text must stay
// below 16777216 bytes.
static void emittextblock(codebuffer &code, int op, const char *text, int length)
{
    emitword(code, uint32_t(op) | uint32_t(length) << 8);
    emittextwords(code, text, length);
}

// A borrowed text keeps the block form even when it is short, since its characters have to lie in
// the code to be pointed at. An owned text of up to 3 characters is packed into the instruction
// word.
void emittextconst(codebuffer &code, const char *text, int length, bool borrowed)
{
    if(borrowed)
        emittextblock(code, OP_BORROWEDTEXT, text, length);
    else if(length <= 3)
    {
        uint32_t word = OP_IMMEDIATE | RET_TEXT;
        // Character i goes to byte i + 1 of the word: "ab" puts 0x61 in bits 8 to 15 and 0x62 in
        // bits 16 to 23. The cast to uint8_t stops characters from 0x80 up from spreading sign
        // bits over the bytes above.
        for(int i = 0; i < length; i++)
            word |= uint32_t(uint8_t(text[i])) << (8 * (i + 1));
        emitword(code, word);
    }
    else
        emittextblock(code, OP_CONSTWORD | RET_TEXT, text, length);
}

// Has the same layout as a compiled block: a header with the number of words after it, an offset
// word, then the body. With k = 10 the header at 10 says 2, the offset word at 11 holds 12, and
// OP_EXIT stands at 12.
void emitemptyblock(codebuffer &code)
{
    int k = code.count;
    emitword(code, OP_PUSHBLOCK | 2 << 8);
    emitword(code, OP_BLOCKOFFSET | uint32_t(k + 2) << 8);
    emitword(code, OP_EXIT);
}

void emitidentref(codebuffer &code, const char *name)
{
    // A null name stands for "no identifier given" and refers to dummyident, so the code still
    // pushes a reference. emitdefault relies on this.
    identifier *id = name ? obtainident(name, IDF_UNKNOWN) : dummyident;
    emitword(code, identword(isargident(id) ? OP_ARGIDENTREF : OP_IDENTREF, id));
}

// The default of a wanted type: what an empty lookup or a keyword gives.
static void emitdefault(codebuffer &code, int wanted)
{
    switch(wanted)
    {
    case VAL_INT:
        emitintconst(code, 0);
        break;
    case VAL_FLOAT:
        emitfloatconst(code, 0);
        break;
    case VAL_TEXT:
        emittextconst(code, "", 0, true);
        break;
    case VAL_CODE:
        // A wanted block gets one that does nothing, so the receiver has code to run rather than a
        // null.
        emitemptyblock(code);
        break;
    case VAL_IDENT:
        emitidentref(code, nullptr);
        break;
    default:
        emitnull(code);
        break;
    }
}

// ---- characters and words ---------------------------------------------------------

// Blanks are space, tab and CR; a "//" comment runs to the end of the line
// (the newline is not part of it).
static void skipblanks(const char *&p)
{
    // After a comment the cursor stands on a newline or the end, and neither counts as a blank, so
    // the next pass returns. The newline must remain because it ends the statement.
    for(;;)
    {
        p += strspn(p, " \t\r");
        if(p[0] == '/' && p[1] == '/')
            p += strcspn(p, "\n");
        else
            return;
    }
}

// Returns the position of the closing quote, the line end or the final zero without consuming it;
// callers check for '"' to know whether the string was closed. In a^"b" the quote after '^' is
// passed over and the last one is returned.
const char *parsestringend(const char *p)
{
    for(;; p++)
    {
        switch(*p)
        {
        case '\0':
        case '"':
        case '\n':
        case '\r':
            return p;
        case '^':
            // A '^' as the very last character skips nothing, otherwise the scan would step over
            // the final zero.
            if(p[1])
                p++;
            break;
        default:
            break;
        }
    }
}

// Reads the quoted string at the cursor (on its opening quote) and returns its
// unescaped body as a heap text.
static char *readquoted(const char *&p, int &length)
{
    const char *body = p + 1;
    const char *end = parsestringend(body);
    char *text = dupstringlen(body, int(end - body));
    // Unescaping works in place on the copy, which relies on the result never being longer than
    // the source.
    length = unescapetext(text, text, int(end - body));
    // An unclosed string leaves the cursor on the line end or the final zero, where the statement
    // then ends too.
    p = *end == '"' ? end + 1 : end;
    return text;
}

// Returns p itself when no word starts there, which callers take as "no argument". Brackets belong
// to a word only in matching pairs: x[1] is one word, while in x) the bracket stays behind for the
// enclosing body to close on. A blank ends the word even inside an open bracket.
const char *parsewordend(const char *p)
{
    char openers[MAXWORDNESTING];
    int depth = 0;
    for(;; p++)
    {
        switch(*p)
        {
        case '\0':
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '"':
        case ';':
            return p;
        case '/':
            // Only a double slash ends the word; a single one is an ordinary character, as in a
            // path.
            if(p[1] == '/')
                return p;
            break;
        case '(':
        case '[':
            // An opener that no longer fits the array ends the word before it, so depth never
            // passes MAXWORDNESTING.
            if(depth >= MAXWORDNESTING)
                return p;
            openers[depth++] = *p;
            break;
        case ')':
            if(!depth || openers[depth - 1] != '(')
                return p;
            depth--;
            break;
        case ']':
            if(!depth || openers[depth - 1] != '[')
                return p;
            depth--;
            break;
        default:
            break;
        }
    }
}

// A terminated copy of a word: in the caller's buffer when it fits, else on
// the heap (released by releaseword).
struct wordcopy
{
    fixedtext local;
    // Points into this same struct when the word is short, so a wordcopy must be passed by
    // reference; a plain copy would still point at the first one's buffer.
    char *text;
    int length;
};

static void copyword(wordcopy &w, const char *begin, const char *end)
{
    w.length = int(end - begin);
    // Strictly less, which leaves one byte for the terminator.
    if(w.length < FIXEDTEXT_SIZE)
    {
        memcpy(w.local, begin, size_t(w.length));
        w.local[w.length] = 0;
        w.text = w.local;
    }
    else
        w.text = dupstringlen(begin, w.length);
}

static void releaseword(wordcopy &w)
{
    // The pointer itself tells who owns the text. It must not be null here, so compilestatement
    // checks that first.
    if(w.text != w.local)
        memfree(w.text);
}

// Tells whether an '=' just before p stands alone and so means assignment. "a = 1" assigns,
// whereas in "a =1" or "a == 1" the sign begins an ordinary argument word.
static bool isassignend(const char *p)
{
    switch(*p)
    {
    case '\0':
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case ';':
        return true;
    case '/':
        return p[1] == '/';
    default:
        return false;
    }
}

// ---- lookups -------------------------------------------------------------------

static bool compilecommandcall(codebuffer &code, const char *&p, identifier *id, bool lookup, int callbits);

// The value of the identifier so named, for a wanted type.
static void compilenamelookup(codebuffer &code, const char *name, int wanted)
{
    identifier *id = obtainident(name, IDF_UNKNOWN);
    switch(id->kind)
    {
    case ID_INTVAR:
        // The kind is settled while compiling and picks the instruction. When the wanted type has
        // no conversion bits, an integer variable yields an integer rather than a text.
        emitword(code, identword(OP_IVARVALUE, id, wantedornatural(wanted, RET_INT)));
        break;
    case ID_FLOATVAR:
        emitword(code, identword(OP_FVARVALUE, id, wantedornatural(wanted, RET_FLOAT)));
        break;
    case ID_STRINGVAR:
        emitword(code, identword(OP_SVARVALUE, id, wantedornatural(wanted, RET_TEXT)));
        break;
    case ID_ALIAS:
        emitword(code, identword(isargident(id) ? OP_ARGVALUE : OP_ALIASVALUE, id, wantedornatural(wanted, RET_TEXT)));
        break;
    case ID_COMMAND:
    {
        // called with every argument defaulted, inside a run of its own
        const char *none = "";
        emitword(code, OP_NESTED);
        // With lookup set no argument is read, so the cursor can be an empty text.
        compilecommandcall(code, none, id, true, wantedbits(wanted));
        emitword(code, uint32_t(OP_EXIT | wantedbits(wanted)));
        break;
    }
    default:
        emitdefault(code, wanted);
        break;
    }
}

static void compilelookup(codebuffer &code, const char *&p, int wanted);

// Expects the cursor on the '$' and leaves it behind the name.
void compiledollar(codebuffer &code, const char *&p, int wanted)
{
    if(!entercompile(p))
    {
        // The caller counts on one value being pushed, so a lookup given up for its depth still
        // produces the default.
        emitdefault(code, wanted);
        return;
    }
    compilelookup(code, p, wanted);
    leavecompile();
}

// After compiledollar's depth check.
static void compilelookup(codebuffer &code, const char *&p, int wanted)
{
    p++;
    switch(*p)
    {
    case '$':
        // In $$x the inner lookup gives the value of x as text, and OP_LOOKUPNAME then uses that
        // text as a name at run time. The forms $(...) and $[...] make their names the same way.
        compiledollar(code, p, VAL_TEXT);
        emitword(code, uint32_t(OP_LOOKUPNAME | wantedbits(wanted)));
        break;
    case '(':
        p++;
        emitword(code, OP_NESTED);
        compilebody(code, p, ')');
        emitword(code, OP_EXIT | RET_TEXT);
        emitword(code, uint32_t(OP_LOOKUPNAME | wantedbits(wanted)));
        break;
    case '[':
        p++;
        compilebracket(code, p, VAL_TEXT);
        emitword(code, uint32_t(OP_LOOKUPNAME | wantedbits(wanted)));
        break;
    case '"':
    {
        int length = 0;
        char *name = readquoted(p, length);
        // An empty quoted name is treated like a missing one: the default is given and no
        // identifier is looked up.
        bool named = length > 0;
        if(named)
            compilenamelookup(code, name, wanted);
        memfree(name);
        if(!named)
        {
            emitdefault(code, wanted);
            // The default of a block or identifier already has its final form and needs none of
            // the conversion at the end.
            return;
        }
        break;
    }
    default:
    {
        const char *end = parsewordend(p);
        if(end == p)
        {
            emitdefault(code, wanted);
            return;
        }
        wordcopy name;
        copyword(name, p, end);
        p = end;
        compilenamelookup(code, name.text, wanted);
        releaseword(name);
        break;
    }
    }
    // Blocks and identifiers have no result bits, so the value was fetched as text or in its
    // natural type and takes a separate instruction to become one.
    if(wanted == VAL_CODE)
        emitword(code, OP_COMPILETOP);
    else if(wanted == VAL_IDENT)
        emitword(code, OP_IDENTFROMTEXT);
}

// ---- bracket blocks ----------------------------------------------------------------

// Block text loses its CRs and its "//" comments (up to the end of the line,
// the newline stays); strings are copied whole with their quotes.
static int cleanblocktext(char *out, const char *begin, const char *end)
{
    // The output never outgrows the input, so a buffer of end - begin + 1 bytes is enough,
    // terminator included.
    int n = 0;
    for(const char *q = begin; q < end;)
    {
        if(*q == '\r')
            q++;
        else if(*q == '"')
        {
            const char *e = parsestringend(q + 1);
            if(*e == '"')
                e++;
            // parsestringend knows nothing of the end of this piece, so its result is cut back to
            // it. The comment skip below needs the same limit.
            if(e > end)
                e = end;
            memcpy(out + n, q, size_t(e - q));
            n += int(e - q);
            q = e;
        }
        else if(q[0] == '/' && q + 1 < end && q[1] == '/')
        {
            q += strcspn(q, "\n");
            if(q > end)
                q = end;
        }
        else
            out[n++] = *q++;
    }
    out[n] = 0;
    return n;
}

void emitblocktext(codebuffer &code, const char *begin, const char *end, bool borrowed)
{
    char *text = (char *)memalloc(size_t(end - begin) + 1);
    int length = cleanblocktext(text, begin, end);
    // an owned block text stays a word constant even when short
    emittextblock(code, borrowed ? OP_BORROWEDTEXT : OP_CONSTWORD | RET_TEXT, text, length);
    memfree(text);
}

// The value substituted after a run of '@'s, fetched as text; false when
// nothing that gives a name follows.
static bool compilesubstitution(codebuffer &code, const char *&p)
{
    wordcopy name;
    switch(*p)
    {
    case '(':
        p++;
        emitword(code, OP_NESTED);
        compilebody(code, p, ')');
        emitword(code, OP_EXIT | RET_TEXT);
        return true;
    case '[':
        p++;
        // The bracket gives a name, not the value itself: @[a] substitutes what a holds.
        compilebracket(code, p, VAL_TEXT);
        emitword(code, OP_LOOKUPNAME | RET_TEXT);
        return true;
    case '"':
    {
        const char *body = p + 1;
        const char *end = parsestringend(body);
        // Returning false leaves the cursor on the quote, so the empty string stays in the block
        // as plain text.
        if(end == body)
            return false;
        copyword(name, body, end);
        // Unescaping can shorten the name, and emittextconst needs the new length.
        name.length = unescapetext(name.text, name.text, name.length);
        p = *end == '"' ? end + 1 : end;
        break;
    }
    default:
    {
        const char *end = p;
        // Narrower than parsewordend on purpose of the text around it: in @a-b only a is replaced
        // and "-b" remains block text.
        while(ischaralnum(uint8_t(*end)) || *end == '_')
            end++;
        // A lone '@' pushes no value, and the sign itself disappears because the next piece starts
        // after it: [x@ y] gives "x y".
        if(end == p)
            return false;
        copyword(name, p, end);
        p = end;
        break;
    }
    }
    identifier *id = obtainident(name.text, IDF_UNKNOWN);
    switch(id->kind)
    {
    case ID_INTVAR:
        emitword(code, identword(OP_IVARVALUE, id, RET_TEXT));
        break;
    case ID_FLOATVAR:
        emitword(code, identword(OP_FVARVALUE, id, RET_TEXT));
        break;
    case ID_STRINGVAR:
        emitword(code, identword(OP_SVARVALUE, id, RET_TEXT));
        break;
    case ID_ALIAS:
        emitword(code, identword(isargident(id) ? OP_ARGVALUE : OP_ALIASVALUE, id, RET_TEXT));
        break;
    default:
        // a command is called with no arguments at run time, a keyword gives ""
        emittextconst(code, name.text, name.length, true);
        emitword(code, OP_LOOKUPNAME | RET_TEXT);
        break;
    }
    releaseword(name);
    return true;
}

// Called with the cursor just after '[' and leaves it after the matching ']'. The scan finds the
// end and emits pieces as it meets substitutions of this level; a block without any emits nothing
// until the scan is over, and its form then depends on the wanted type.
void compilebracket(codebuffer &code, const char *&p, int wanted)
{
    const char *start = p, *piece = p, *end = p;
    // level counts open brackets including this block's own, and pending counts the values pushed
    // but not yet joined.
    int level = 1, pending = 0;
    bool runs = false, closed = true;
    for(;;)
    {
        char c = *p;
        if(!c)
        {
            if(!compileabandoned)
                scripterrorat(p, "missing \"]\"");
            end = p;
            closed = false;
            break;
        }
        if(c == '"')
        {
            // Strings are passed over whole, so brackets and '@' inside quotes neither change the
            // level nor substitute.
            p = parsestringend(p + 1);
            if(*p == '"')
                p++;
            continue;
        }
        if(c == '/' && p[1] == '/')
        {
            p += strcspn(p, "\n");
            continue;
        }
        if(c == '[')
        {
            level++;
            p++;
            continue;
        }
        if(c == ']')
        {
            if(--level == 0)
            {
                end = p++;
                break;
            }
            p++;
            continue;
        }
        if(c != '@')
        {
            p++;
            continue;
        }
        const char *at = p;
        // The number of signs names the level at which they apply. In [a [@b @@c]] both stand at
        // level 2: @@c is replaced now, while @b stays in the text for when the inner block is
        // compiled.
        int k = int(strspn(p, "@"));
        p += k;
        // fewer '@'s than the level belong to an inner block, compiled later
        if(k < level)
            continue;
        if(k > level)
            scripterrorat(at, "too many @s");
        if(!runs)
        {
            // The nested run is opened just before the first piece, so that the pieces and the
            // join at the end share it.
            emitword(code, OP_NESTED);
            runs = true;
        }
        // every substitution adds two pieces, so join before the run's stack fills
        if(pending >= MAXBLOCKPIECES)
        {
            emitword(code, OP_JOINPLAIN | RET_TEXT | uint32_t(pending) << 8);
            // The joined text is itself one value on the stack, so counting goes on from 1.
            pending = 1;
        }
        // Pushed even when empty, as between the two in @a@b, because pending counts it either
        // way. The text may stay in the code since it is only read by the join.
        emitblocktext(code, piece, at, true);
        pending++;
        if(compilesubstitution(code, p))
            pending++;
        piece = p;
    }

    if(!runs)
    {
        if(wanted == VAL_CODE)
        {
            // Kept as an index and not a pointer, because the buffer can move while the body is
            // compiled.
            int k = code.count;
            emitword(code, OP_PUSHBLOCK);
            emitword(code, OP_BLOCKOFFSET | uint32_t(k + 2) << 8);
            // an unclosed block runs to the end of the text, already reported
            const char *q = start;
            // Reads the block a second time through a cursor of its own; p already stands behind
            // the closing bracket.
            compilebody(code, q, closed ? ']' : '\0');
            emitword(code, OP_EXIT);
            // The length is known only now and goes into the header's empty upper bits. It counts
            // the offset word, the body and OP_EXIT; an empty body gives 2, as in emitemptyblock.
            code.buf[k] |= uint32_t(code.count - (k + 1)) << 8;
        }
        else if(start == end)
        {
            // [] is the empty text, or the zero value of a number or identifier
            if(wanted == VAL_INT || wanted == VAL_FLOAT || wanted == VAL_IDENT)
                emitdefault(code, wanted);
            else
                emitemptytext(code);
        }
        else if(wanted == VAL_IDENT)
        {
            char *text = (char *)memalloc(size_t(end - start) + 1);
            cleanblocktext(text, start, end);
            emitidentref(code, text);
            memfree(text);
        }
        else
        {
            emitblocktext(code, start, end, false);
            // A bracket text wanted as a number is converted at run time, unlike a word, which
            // emitliteral converts while compiling.
            if(wanted == VAL_INT || wanted == VAL_FLOAT)
                emitword(code, uint32_t(OP_CONVERTTOP | wantedbits(wanted)));
        }
        return;
    }
    // An empty tail can be left out, since the first substitution already pushed at least one
    // piece.
    if(piece < end)
    {
        emitblocktext(code, piece, end, true);
        pending++;
    }
    int bits = wantedornatural(wanted, RET_TEXT);
    emitword(code, uint32_t(OP_JOINRESULT | bits) | uint32_t(pending) << 8);
    emitword(code, uint32_t(OP_EXIT | bits));
    // The text exists only after substitution, so a block with '@' of this level can be compiled
    // only at run time.
    if(wanted == VAL_CODE)
        emitword(code, OP_COMPILETOP);
    else if(wanted == VAL_IDENT)
        emitword(code, OP_IDENTFROMTEXT);
}

// ---- arguments ---------------------------------------------------------------------

void emitliteral(codebuffer &code, int wanted, const char *text, int length)
{
    // The text must be zero-terminated, since the number parsers and compilebody read up to the
    // zero and not by length.
    switch(wanted)
    {
    case VAL_INT:
        emitintconst(code, parseinttext(text));
        break;
    case VAL_FLOAT:
        emitfloatconst(code, parsefloattext(text));
        break;
    case VAL_TEXT:
        emittextconst(code, text, length, true);
        break;
    case VAL_CODE:
    {
        int k = code.count;
        emitword(code, OP_PUSHBLOCK);
        emitword(code, OP_BLOCKOFFSET | uint32_t(k + 2) << 8);
        // A separate cursor on the copied text, so the caller's place in the script does not move.
        const char *q = text;
        compilebody(code, q, '\0');
        // a block written as a word or a string gives its result as text
        emitword(code, OP_EXIT | RET_TEXT);
        code.buf[k] |= uint32_t(code.count - (k + 1)) << 8;
        break;
    }
    case VAL_IDENT:
        emitidentref(code, text);
        break;
    case VAL_BORROWED:
        emittextconst(code, text, length, true);
        break;
    default:
        emittextconst(code, text, length, false);
        break;
    }
}

// Returns true when it pushed a value. On false nothing was emitted and the cursor stands on what
// ended the arguments, such as ';', a newline or a closing bracket.
bool compiletypedarg(codebuffer &code, const char *&p, int wanted)
{
    // VAL_BORROWED: any value, its literals left in the code
    int literal = wanted;
    if(wanted == VAL_BORROWED)
        wanted = VAL_ANY;
    skipblanks(p);
    switch(*p)
    {
    case '"':
    {
        int length = 0;
        char *text = readquoted(p, length);
        emitliteral(code, literal, text, length);
        memfree(text);
        return true;
    }
    case '$':
        compiledollar(code, p, wanted);
        return true;
    case '(':
        p++;
        emitword(code, OP_NESTED);
        compilebody(code, p, ')');
        // The exit carries the wanted bits, so a number or text comes out of the nested run
        // already in its type; blocks and identifiers are converted after it.
        emitword(code, uint32_t(OP_EXIT | wantedbits(wanted)));
        if(wanted == VAL_CODE)
            emitword(code, OP_COMPILETOP);
        else if(wanted == VAL_IDENT)
            emitword(code, OP_IDENTFROMTEXT);
        return true;
    case '[':
        p++;
        compilebracket(code, p, wanted);
        return true;
    default:
    {
        const char *end = parsewordend(p);
        if(end == p)
            return false;
        wordcopy word;
        copyword(word, p, end);
        p = end;
        emitliteral(code, literal, word.text, word.length);
        releaseword(word);
        return true;
    }
    }
}

bool compileanyarg(codebuffer &code, const char *&p)
{
    return compiletypedarg(code, p, VAL_ANY);
}

// Up to max arguments of type any; whether the last attempt found one.
// Literals are borrowed from the code when the callee is an alias, which does
// not outlive the statement's code and copies an argument it keeps.
static bool compileanyargs(codebuffer &code, const char *&p, int max, bool borrowed = false)
{
    for(int i = 0; i < max; i++)
        if(!compiletypedarg(code, p, borrowed ? VAL_BORROWED : VAL_ANY))
            return false;
    // True after max arguments only means the last attempt succeeded. More may follow, and
    // compilestatement then runs and drops them.
    return true;
}

// ---- command calls ------------------------------------------------------------------

static int lettertype(char letter)
{
    switch(letter)
    {
    case 'i':
    case 'b':
        return VAL_INT;
    case 'f':
        return VAL_FLOAT;
    case 'e':
        return VAL_CODE;
    case 'r':
        return VAL_IDENT;
    case 's':
        return VAL_TEXT;
    default:
        return VAL_ANY;
    }
}

static void emitletterdefault(codebuffer &code, char letter)
{
    switch(letter)
    {
    case 'b':
        // Differs from the 0 that an omitted 'i' gets, so an omitted 'b' can be told from a given
        // 0.
        emitintconst(code, INT_MIN);
        break;
    case 't':
        emitnull(code);
        break;
    default:
        emitdefault(code, lettertype(letter));
        break;
    }
}

// The arguments of a command read by its signature, then the call word. With
// lookup every argument takes its default. Returns whether the last attempt
// to read an argument found one.
static bool compilecommandcall(codebuffer &code, const char *&p, identifier *id, bool lookup, int callbits)
{
    const char *signature = id->signature;
    int op = OP_CALL;
    // given counts the arguments passed so far, defaults included. 'N' passes the difference: with
    // "iiN" and one argument written, given is 2, defaulted is 1 and the command receives 1.
    int given = 0, defaulted = 0;
    bool more = !lookup, repeating = false;
    for(int i = 0; signature[i]; i++)
    {
        char letter = signature[i];
        switch(letter)
        {
        case 'i':
        case 'b':
        case 'f':
        case 't':
        case 'e':
        case 'r':
        case 's':
            // a statement never holds more than 25 arguments
            if(repeating && given >= MAXARGS)
                break;
            // Once an argument is missing, more stays false for the remaining letters, so they
            // take their defaults without trying to read again.
            if(more)
                more = compiletypedarg(code, p, lettertype(letter));
            if(!more)
            {
                // A repeated round is optional, so its missing arguments are left out and not
                // filled with defaults.
                if(repeating)
                    break;
                emitletterdefault(code, letter);
                defaulted++;
            }
            given++;
            // Applies only when 's' is the last letter. For "s" and the words "big red box",
            // further ends at 2 and the three values become one text.
            if(letter == 's' && more && !signature[i + 1])
            {
                // a trailing text takes the rest of the statement, joined by spaces
                int further = 0;
                while(given + further < MAXARGS && (more = compiletypedarg(code, p, VAL_TEXT)))
                    further++;
                if(further)
                    emitword(code, OP_JOINSPACED | RET_TEXT | uint32_t(further + 1) << 8);
            }
            break;
        case '$':
            // Passes the command its own identifier, with no text read for it.
            emitword(code, identword(OP_IDENTREF, id));
            given++;
            break;
        case 'N':
            // A lookup passes -1, which sets it apart from a call written without arguments, where
            // the count is 0.
            emitintconst(code, lookup ? -1 : given - defaulted);
            given++;
            break;
        case 'D':
            op = OP_CALLKEYDOWN;
            given++;
            break;
        case 'C':
        case 'V':
            op = letter == 'C' ? OP_CALLCONCAT : OP_CALLVARIADIC;
            // These letters take all the arguments that remain and end the signature at once;
            // letters after them would not be looked at.
            if(more)
                while(given < MAXARGS && (more = compileanyarg(code, p)))
                    given++;
            emitword(code, identword(op, id, callbits));
            return more;
        case '1':
        case '2':
        case '3':
        case '4':
            if(more && given < MAXARGS)
            {
                // Steps back over the group so that the loop's i++ lands on its first letter. In
                // "ii2" the digit is at index 2, i becomes -1, and the next round starts at 0.
                i -= letter - '0' + 1;
                repeating = true;
            }
            break;
        default:
            break;
        }
    }
    emitword(code, identword(op, id, callbits));
    return more;
}

// ---- statements ------------------------------------------------------------------------

// A name used as a command: by the identifier's kind.
static bool compilenamedstatement(codebuffer &code, const char *&p, const char *name, int namelength)
{
    // Unlike the lookups this uses findident: a name that is unknown now is emitted as text and
    // called by name, so it may still be defined before the statement runs.
    identifier *id = findident(name);
    if(!id)
    {
        if(isnumbertext(name))
        {
            // a number is the statement's result; the rest of the statement is skipped
            char *end = nullptr;
            int32_t value = parseinttext(name, &end);
            // A number that does not read fully as an integer is kept as written, so nothing after
            // its integer part is lost.
            if(!*end)
                emitintconst(code, value);
            else
                emittextconst(code, name, namelength, false);
            emitword(code, OP_RESULTFIRST);
            // False keeps compilestatement from compiling the words after the number.
            return false;
        }
        emittextconst(code, name, namelength, false);
        bool more = compileanyargs(code, p, MAXARGS);
        emitword(code, OP_CALLBYNAME);
        return more;
    }
    bool more = true;
    switch(id->kind)
    {
    case ID_INTVAR:
        // A variable named without a value is echoed instead of set. The float and text variables
        // below work the same way.
        if(!(more = compiletypedarg(code, p, VAL_INT)))
            emitword(code, identword(OP_ECHOVAR, id));
        else if(id->flags & IDF_HEX)
        {
            // a hex variable takes a colour as its three bytes
            int n = 1;
            while(n < 3 && (more = compiletypedarg(code, p, VAL_INT)))
                n++;
            emitword(code, identword(n == 1 ? OP_IVARSET1 : n == 2 ? OP_IVARSET2 : OP_IVARSET3, id));
        }
        else
            emitword(code, identword(OP_IVARSET1, id));
        break;
    case ID_FLOATVAR:
        if(!(more = compiletypedarg(code, p, VAL_FLOAT)))
            emitword(code, identword(OP_ECHOVAR, id));
        else
            emitword(code, identword(OP_FVARSET, id));
        break;
    case ID_STRINGVAR:
        if(!(more = compiletypedarg(code, p, VAL_TEXT)))
            emitword(code, identword(OP_ECHOVAR, id));
        else
        {
            int further = 0;
            // The first value already counts as one, hence MAXARGS - 1 more, all joined by spaces
            // into a single text.
            while(further < MAXARGS - 1 && (more = compileanyarg(code, p)))
                further++;
            if(further)
                emitword(code, OP_JOINSPACED | RET_TEXT | uint32_t(further + 1) << 8);
            emitword(code, identword(OP_SVARSET, id));
        }
        break;
    case ID_COMMAND:
        more = compilecommandcall(code, p, id, false, RET_NONE);
        break;
    case ID_ALIAS:
        more = compileanyargs(code, p, MAXARGS, true);
        emitword(code, identword(OP_ALIASCALL, id));
        break;
    case ID_KEYWORD:
    {
        int n = 0;
        while(n < MAXARGS && (more = compiletypedarg(code, p, VAL_IDENT)))
            n++;
        // Names past MAXARGS are evaluated and dropped before OP_LOCAL, so that only the
        // references remain on the stack when it runs.
        if(more)
            while(compileanyarg(code, p))
                emitword(code, OP_DROP);
        // The surplus has been dealt with here, so the caller must not look for more after
        // OP_LOCAL.
        more = false;
        emitword(code, OP_LOCAL);
        break;
    }
    default:
        break;
    }
    return more;
}

// Compiles one statement in two steps: first its head, a name or a computed value, then either an
// assignment or a call. It leaves the cursor where the arguments ended; compilestatements moves on
// to the separator.
static void compilestatement(codebuffer &code, const char *&p)
{
    skipblanks(p);
    wordcopy name;
    // Stays null when the head is computed by '$', '(' or '['. Its value is then already on the
    // stack, and the statement sets or calls whatever that value names.
    name.text = nullptr;
    char *quoted = nullptr;
    switch(*p)
    {
    case '"':
        quoted = readquoted(p, name.length);
        name.text = quoted;
        break;
    case '$':
        compiledollar(code, p, VAL_ANY);
        break;
    case '(':
        p++;
        emitword(code, OP_NESTED);
        compilebody(code, p, ')');
        emitword(code, OP_EXIT);
        break;
    case '[':
        p++;
        compilebracket(code, p, VAL_ANY);
        break;
    default:
    {
        const char *end = parsewordend(p);
        // An empty statement emits nothing and leaves the cursor on the separator or closing
        // bracket.
        if(end == p)
            return;
        copyword(name, p, end);
        p = end;
        break;
    }
    }

    bool more = true;
    skipblanks(p);
    if(*p == '=' && isassignend(p + 1))
    {
        p++;
        identifier *target = nullptr;
        if(name.text)
        {
            identifier *id = obtainident(name.text, IDF_UNKNOWN);
            if(id->kind == ID_ALIAS)
                target = id;
            else
                emittextconst(code, name.text, name.length, true);
        }
        more = compileanyarg(code, p);
        // "a =" with nothing after it assigns the empty text.
        if(!more)
            emitemptytext(code);
        if(!target)
            emitword(code, OP_SETBYNAME);
        else
            emitword(code, identword(isargident(target) ? OP_ARGSET : OP_ALIASSET, target));
    }
    else if(name.text)
        more = compilenamedstatement(code, p, name.text, name.length);
    else
    {
        more = compileanyargs(code, p, MAXARGS);
        emitword(code, OP_CALLBYNAME);
    }

    // surplus arguments still run (their nested commands), their values are dropped
    if(more)
        while(compileanyarg(code, p))
            emitword(code, OP_DROP);

    // A quoted name is owned through quoted, with name.text pointing at the same memory, so just
    // one of the two releases may run.
    if(quoted)
        memfree(quoted);
    else if(name.text)
        releaseword(name);
}

static void compilestatements(codebuffer &code, const char *&p, char terminator);

// Compiles statements up to and including the terminator, which is ')' or ']', or '\0' for the end
// of the text. The caller must already have passed the opener and emits the exit instruction
// itself, because its result bits differ from caller to caller.
void compilebody(codebuffer &code, const char *&p, char terminator)
{
    if(!entercompile(p))
        return;
    compilestatements(code, p, terminator);
    leavecompile();
}

// After compilebody's depth check.
static void compilestatements(codebuffer &code, const char *&p, char terminator)
{
    for(;;)
    {
        compilestatement(code, p);
        // on to the next statement
        for(;;)
        {
            char c = *p;
            if(!c)
            {
                if(terminator && !compileabandoned)
                    scripterrorat(p, "missing \"%c\"", terminator);
                return;
            }
            p++;
            if(c == ')' || c == ']')
            {
                if(c == terminator)
                    return;
                // A closing bracket that does not belong to this body is reported and then treated
                // like a separator, so compiling goes on behind it.
                scripterrorat(p - 1, "unexpected \"%c\"", c);
                break;
            }
            if(c == ';' || c == '\n')
                break;
            // Keeps a ';' or bracket inside a comment from ending the statement. The newline after
            // the comment does end it.
            if(c == '/' && *p == '/')
                p += strcspn(p, "\n");
        }
    }
}

// ---- whole texts ------------------------------------------------------------------------

void compilewrapped(codebuffer &code, const char *text)
{
    // Must be the first word of the code: compilescript adds OP_REFUNIT to word 0.
    emitword(code, OP_BLOCKSTART);
    compilebody(code, text, '\0');
    emitword(code, OP_EXIT);
}

uint32_t *compilescript(const char *text)
{
    codebuffer code;
    dynarraygrow(code, 64);
    compilewrapped(code, text);
    uint32_t *block = (uint32_t *)memalloc(size_t(code.count) * sizeof(uint32_t));
    // The copy stays valid at its new address because blocks record their place as word indexes
    // from the start and not as pointers.
    memcpy(block, code.buf, size_t(code.count) * sizeof(uint32_t));
    // compilewrapped leaves the header without this unit; a block returned from here carries one,
    // and its memory passes to the caller.
    block[0] += OP_REFUNIT;
    dynarrayfree(code);
    return block;
}
