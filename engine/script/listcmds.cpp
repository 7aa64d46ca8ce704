// Built-in commands on lists: length, selection, cutting and splicing, searching, prose and sorting.
#include <cstring>

#include "base/dynarray.h"
#include "engine/script/compile.h"
#include "engine/script/exec.h"
#include "engine/script/ident.h"
#include "engine/script/list.h"

// None of these commands reports an error: an index outside the list gives
// the empty text or -1, a negative count counts as 0.

static inline void puttext(dynarray<char> &out, const char *begin, const char *end)
{
    dynarrayput(out, begin, int(end - begin));
}

// A single space before the piece unless it is the first.
static inline void putspaced(dynarray<char> &out, const char *begin, const char *end, bool first)
{
    if(!first)
        dynarrayadd(out, ' ');
    puttext(out, begin, end);
}

// The collected text becomes the result.
static void returnbuffer(dynarray<char> &out)
{
    dynarrayadd(out, '\0');
    returntext(out.buf);
}

// Passes over n elements; false when the list ran out first.
static bool skipelements(const char *&p, int n)
{
    listelement e;
    for(; n > 0; n--)
        if(!parselistelement(p, e))
            return false;
    return true;
}

static bool listhascontent(const char *list, const char *start, size_t length)
{
    listelement e;
    while(parselistelement(list, e))
        if(size_t(e.end - e.start) == length && !memcmp(e.start, start, length))
            return true;
    return false;
}

// ---- length and selection -------------------------------------------------------

static void listlen(const char *list)
{
    returnint(listlength(list));
}
SCRIPTCOMMAND(listlen, "s");

// Each further index selects inside the element the last one selected; the
// reading goes on from that element's content and stops only where its
// brackets close, so after a word it runs into the rest of the text.
static void at(scriptvalue *args, int count)
{
    if(count <= 0)
        return;
    coercestring(args[0]);
    const char *start = args[0].p.cs, *end = start + strlen(start);
    for(int i = 1; i < count; i++)
    {
        const char *p = start;
        listelement e;
        if(skipelements(p, tagvalueasint(args[i])) && parselistelement(p, e))
        {
            start = e.start;
            end = e.end;
        }
        else
            start = end = "";
    }
    returntext(dupstringlen(start, int(end - start)));
}
SCRIPTCOMMAND(at, "si1V");

static void sublist(const char *list, int32_t *skip, int32_t *count, int32_t *given)
{
    const char *p = list;
    if(*given <= 2)
    {
        if(*skip > 0)
        {
            skipelements(p, *skip);
            skiplistblanks(p);
        }
        returntextcopy(p);
        return;
    }
    skipelements(p, *skip);
    listelement e;
    int n = *count;
    if(n <= 0 || !parselistelement(p, e))
    {
        returntextcopy("");
        return;
    }
    const char *from = e.fullstart, *to = e.fullend;
    while(--n > 0 && parselistelement(p, e))
        to = e.fullend;
    returntext(dupstringlen(from, int(to - from)));
}
SCRIPTCOMMAND(sublist, "siiN");

static void indexof(const char *list, const char *element)
{
    size_t length = strlen(element);
    listelement e;
    int n = 0;
    for(const char *p = list; parselistelement(p, e); n++)
        if(size_t(e.end - e.start) == length && !memcmp(e.start, element, length))
        {
            returnint(n);
            return;
        }
    returnint(-1);
}
SCRIPTCOMMAND(indexof, "ss");

// ---- cutting and splicing -----------------------------------------------------------

static void listdel(const char *list, const char *elements)
{
    dynarray<char> out;
    listelement e;
    bool first = true;
    for(const char *p = list; parselistelement(p, e);)
        if(!listhascontent(elements, e.start, size_t(e.end - e.start)))
        {
            putspaced(out, e.fullstart, e.fullend, first);
            first = false;
        }
    returnbuffer(out);
}
SCRIPTCOMMAND(listdel, "ss");

static void listsplice(const char *list, const char *values, int32_t *skip, int32_t *count, int32_t *given)
{
    const char *p = list, *kept = list;
    listelement e;
    for(int i = 0; i < *skip && parselistelement(p, e); i++)
        kept = e.fullend;
    dynarray<char> out;
    puttext(out, list, kept);
    if(*values)
        putspaced(out, values, values + strlen(values), !out.count);
    if(*given >= 4)
        skipelements(p, *count);
    skiplistblanks(p);
    if(*p && *p != ')' && *p != ']')
        putspaced(out, p, p + strlen(p), !out.count);
    returnbuffer(out);
}
SCRIPTCOMMAND(listsplice, "ssiiN");

// "a, b, c"; with a conjunction "a, b, and c", and for two elements "a and b".
static void prettylist(const char *list, const char *conj)
{
    int n = listlength(list);
    dynarray<char> out;
    listelement e;
    int i = 0;
    for(const char *p = list; parselistelement(p, e); i++)
    {
        if(i > 0)
        {
            if(n != 2 || !*conj)
                dynarrayadd(out, ',');
            if(i == n - 1 && *conj)
            {
                dynarrayadd(out, ' ');
                puttext(out, conj, conj + strlen(conj));
            }
            dynarrayadd(out, ' ');
        }
        puttext(out, e.start, e.end);
    }
    returnbuffer(out);
}
SCRIPTCOMMAND(prettylist, "ss");

// ---- sorting ------------------------------------------------------------------------------

// An element being sorted: its content, laid out in the sort's own code words
// as a borrowed text (its length in the word before it), and its full text
// in the given list.
struct sortitem
{
    int32_t content; // index of the text's first word
    const char *fullstart, *fullend;
};

struct sortcompare
{
    identifier *a, *b;
    const uint32_t *body;
    const uint32_t *texts;
};

static void setborrowed(identifier *alias, const uint32_t *text)
{
    scriptvalue v;
    v.p.cs = (const char *)text;
    v.type = VAL_BORROWED;
    replacealiasvalue(alias, v);
}

// x before y: the body's result with a as x and b as y.
static bool sortbefore(const sortcompare &c, const sortitem &x, const sortitem &y)
{
    setborrowed(c.a, c.texts + x.content);
    setborrowed(c.b, c.texts + y.content);
    return runbytecodebool(c.body);
}

static inline void swapitems(sortitem *items, int i, int j)
{
    sortitem t = items[i];
    items[i] = items[j];
    items[j] = t;
}

enum
{
    SORTINSERTIONMAX = 11 // ranges this short are finished by insertion sort
};

// Sorts items[lo, hi). The body is script and may answer anything, so every
// index stays inside the range whatever it answers; only the order suffers.
static void sortitems(const sortcompare &c, sortitem *items, int lo, int hi)
{
    while(hi - lo > SORTINSERTIONMAX)
    {
        // median of the first, middle and last
        int mid = lo + (hi - lo) / 2, last = hi - 1;
        if(sortbefore(c, items[mid], items[lo]))
            swapitems(items, lo, mid);
        if(sortbefore(c, items[last], items[mid]))
        {
            swapitems(items, mid, last);
            if(sortbefore(c, items[mid], items[lo]))
                swapitems(items, lo, mid);
        }
        // the pivot waits just before the last, which is not before it
        int slot = hi - 2;
        swapitems(items, mid, slot);
        sortitem pivot = items[slot];
        int i = lo, j = slot;
        for(;;)
        {
            while(++i < j && sortbefore(c, items[i], pivot))
                ;
            while(--j > i && sortbefore(c, pivot, items[j]))
                ;
            if(i >= j)
                break;
            swapitems(items, i, j);
        }
        swapitems(items, i, slot);
        // the smaller part by recursion keeps the stack shallow
        if(i - lo < hi - (i + 1))
        {
            sortitems(c, items, lo, i);
            lo = i + 1;
        }
        else
        {
            sortitems(c, items, i + 1, hi);
            hi = i;
        }
    }
    for(int k = lo + 1; k < hi; k++)
    {
        sortitem t = items[k];
        int m = k;
        for(; m > lo && sortbefore(c, t, items[m - 1]); m--)
            items[m] = items[m - 1];
        items[m] = t;
    }
}

static void sortlist(const char *list, identifier *a, identifier *b, const uint32_t *body)
{
    if(a == b || a->kind != ID_ALIAS || b->kind != ID_ALIAS)
        return;
    codebuffer texts;
    dynarray<sortitem> items;
    listelement e;
    for(const char *p = list; parselistelement(p, e);)
    {
        // an index, not a pointer: the buffer moves while it grows
        sortitem item = {texts.count + 1, e.fullstart, e.fullend};
        dynarrayadd(items, item);
        emittextconst(texts, e.start, int(e.end - e.start), true);
    }

    valuestacknode savea, saveb;
    pushaliasvalue(a, nonevalue, savea);
    a->flags &= ~IDF_UNKNOWN;
    pushaliasvalue(b, nonevalue, saveb);
    b->flags &= ~IDF_UNKNOWN;
    sortcompare c = {a, b, body, texts.buf};
    sortitems(c, items.buf, 0, items.count);
    popaliasvalue(a);
    popaliasvalue(b);

    dynarray<char> out;
    for(int i = 0; i < items.count; i++)
        putspaced(out, items[i].fullstart, items[i].fullend, i == 0);
    dynarrayfree(items);
    dynarrayfree(texts);
    returnbuffer(out);
}
SCRIPTCOMMAND(sortlist, "srre");
