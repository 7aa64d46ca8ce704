// The list grammar shared by the list commands, the loops over lists and the other subsystems' list texts.
#include "engine/script/list.h"

#include <cstring>

#include "base/fixedtext.h"
#include "engine/script/compile.h"

void skiplistblanks(const char *&p)
{
    for(;;)
    {
        p += strspn(p, " \t\r\n");
        if(p[0] != '/' || p[1] != '/')
            return;
        p += strcspn(p, "\n");
    }
}

// From just after an opener to its matching closer of the same kind, or to
// the end of the text. Only that kind nests; quoted strings and comments
// inside are passed over whole.
static const char *parsebracketend(const char *p, char opener)
{
    char closer = opener == '(' ? ')' : ']';
    int depth = 1;
    for(;;)
    {
        p += strcspn(p, "\"/()[]");
        char c = *p;
        if(!c)
            return p;
        if(c == '"')
        {
            p = parsestringend(p + 1);
            if(*p == '"')
                p++;
            continue;
        }
        if(c == '/')
        {
            if(p[1] == '/')
                p += strcspn(p, "\n");
            else
                p++;
            continue;
        }
        if(c == opener)
            depth++;
        else if(c == closer && --depth <= 0)
            return p;
        p++;
    }
}

bool parselistelement(const char *&p, listelement &e)
{
    skiplistblanks(p);
    switch(*p)
    {
    case '\0':
    case ')':
    case ']':
        return false;
    case '"':
        e.fullstart = p;
        e.start = p + 1;
        e.end = parsestringend(e.start);
        p = *e.end == '"' ? e.end + 1 : e.end;
        e.fullend = p;
        break;
    case '(':
    case '[':
        e.fullstart = p;
        e.start = p + 1;
        e.end = parsebracketend(e.start, *p);
        p = *e.end ? e.end + 1 : e.end;
        e.fullend = p;
        break;
    default:
        e.fullstart = e.start = p;
        e.fullend = e.end = p = parsewordend(p);
        break;
    }
    skiplistblanks(p);
    if(*p == ';')
        p++;
    return true;
}

int listlength(const char *list)
{
    int n = 0;
    listelement e;
    while(parselistelement(list, e))
        n++;
    return n;
}

void splitlist(const char *text, dynarray<char *> &list, int limit)
{
    listelement e;
    while((limit < 0 || list.count < limit) && parselistelement(text, e))
        dynarrayadd(list, dupstringlen(e.start, int(e.end - e.start)));
}
