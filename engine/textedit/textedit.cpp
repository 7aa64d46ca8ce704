// The text editor's buffers: line operations, cursor and region editing, loading, saving, keys, hits and drawing.
#include "engine/textedit/textedit.h"

#include <GL/gl.h>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/paths.h"
#include "base/utf8stream.h"
#include "engine/render/plainquads.h"
#include "engine/render/text.h"
#include "engine/script/console.h"
#include "engine/shader/shader.h"
#include "engine/texture/texture.h"

// Sections: lines, one editor, files, keys and hits, drawing, the list.

// ---- lines ----------------------------------------------------------------------------

void editlinegrow(editline &l, int n)
{
    // Capacity always ends up strictly above n, so n characters and their NUL fit. When the buffer
    // is already large enough, nothing moves.
    if(n < l.capacity)
        return;
    // Rounds up to the next multiple of 256 that is greater than n: 0 and 255 give 256, while 256
    // gives 512, because the NUL needs a byte too.
    const int cap = n + 256 - n % 256;
    char *buf = static_cast<char *>(memalloc(size_t(cap)));
    if(l.text)
        memcpy(buf, l.text, size_t(l.len));
    buf[l.len] = '\0';
    // The old buffer goes only after its text is copied. A pointer taken from l.text before a grow
    // may therefore dangle afterwards.
    memfree(l.text);
    l.text = buf;
    l.capacity = cap;
}

// The text must not point into l's own buffer, which may be freed by the grow before the copy
// reads it.
void editlineset(editline &l, const char *text)
{
    const int n = int(strlen(text));
    // With the length at zero, the grow below does not copy old text that is about to be
    // overwritten.
    l.len = 0;
    editlinegrow(l, n);
    memcpy(l.text, text, size_t(n));
    l.len = n;
    l.text[n] = '\0';
}

static void editlineappendlen(editline &l, const char *text, int n)
{
    editlinegrow(l, l.len + n);
    memcpy(l.text + l.len, text, size_t(n));
    l.len += n;
    l.text[l.len] = '\0';
}

void editlineappend(editline &l, const char *text)
{
    editlineappendlen(l, text, int(strlen(text)));
}

// A count beyond the text's length also means the whole text. Callers that compute a count must
// skip the call when it comes to zero, or everything is inserted.
void editlineinsert(editline &l, const char *text, int pos, int count)
{
    const int n = int(strlen(text));
    if(count <= 0 || count > n)
        count = n;
    if(pos < 0)
        pos = 0;
    if(pos > l.len)
        pos = l.len;
    editlinegrow(l, l.len + count);
    // The extra byte moves the NUL along with the tail. Inserting "XY" at 1 in "abcd" shifts the 4
    // bytes "bcd" and NUL from 1 to 3, giving "aXYbcd".
    memmove(l.text + pos + count, l.text + pos, size_t(l.len - pos + 1));
    memcpy(l.text + pos, text, size_t(count));
    l.len += count;
}

void editlinedelete(editline &l, int pos, int count)
{
    if(!l.text)
        return;
    if(pos < 0)
    {
        // The part of the range before the line's start is dropped: position -2 with count 5
        // becomes position 0 with count 3.
        count += pos;
        pos = 0;
    }
    if(count <= 0 || pos >= l.len)
        return;
    if(pos + count > l.len)
        count = l.len - pos;
    // Closes the gap with the tail and its NUL, so the text stays terminated without a separate
    // write.
    memmove(l.text + pos, l.text + pos + count, size_t(l.len - pos - count + 1));
    l.len -= count;
}

void editlinecut(editline &l, int pos)
{
    if(pos < 0)
        pos = 0;
    if(pos > l.len)
        pos = l.len;
    l.len = pos;
    if(l.text)
        l.text[pos] = '\0';
}

// Puts the line back in its never-set state, so it can be filled again or freed twice without
// harm.
void editlinefree(editline &l)
{
    memfree(l.text);
    l.text = nullptr;
    l.len = l.capacity = 0;
}

// Lets callers read a never-set line as an empty string instead of testing for null.
static const char *linetext(const editline &l)
{
    return l.text ? l.text : "";
}

// Builds a line from n characters that need not be NUL-terminated. An editline has no destructor
// and copies share the buffer, so whoever stores the result must free it exactly once.
static editline makeline(const char *text, int n)
{
    editline l;
    editlinegrow(l, n);
    memcpy(l.text, text, size_t(n));
    l.text[n] = '\0';
    l.len = n;
    return l;
}

// ---- one editor ---------------------------------------------------------------------

static void addline(editor &e, const char *text)
{
    dynarrayadd(e.lines, makeline(text, int(strlen(text))));
}

// The mode has no default in the struct, so it is set here. The name is duplicated, and the editor
// is not entered in editorlist; obtaineditor does that.
editor *neweditor(const char *name, int mode, const char *initial)
{
    editor *e = new editor;
    e->mode = mode;
    e->name = dupstring(name);
    addline(*e, initial ? initial : "");
    return e;
}

void removelines(editor &e, int first, int count)
{
    if(first < 0)
    {
        count += first;
        first = 0;
    }
    if(first + count > e.lines.count)
        count = e.lines.count - first;
    if(count <= 0)
        return;
    // The texts are freed before the array closes the gap, because afterwards nothing would point
    // to their buffers.
    for(int i = first; i < first + count; i++)
        editlinefree(e.lines[i]);
    dynarrayremovemany(e.lines, first, count);
}

static void freelines(editor &e)
{
    removelines(e, 0, e.lines.count);
}

// Does not touch editorlist. An editor that is listed must be taken out, or the whole list
// dropped, by the caller.
void deleteeditor(editor *e)
{
    if(!e)
        return;
    freelines(*e);
    dynarrayfree(e->lines);
    memfree(e->name);
    memfree(e->filename);
    delete e;
}

// The text must not be null, nor point into this editor's lines, which are freed before it is
// read. Limits, file name and scroll position stay as they were.
void editorclear(editor &e, const char *text)
{
    freelines(e);
    e.cursorx = e.cursory = 0;
    e.markx = -1;
    e.marky = 0;
    addline(e, text);
}

// Brings the cursor into range, writes it back and returns its line. The reference points into the
// lines array, so it must not be used after lines are inserted or removed.
editline &currentline(editor &e)
{
    const int n = e.lines.count;
    assert(n != 0);
    // The row is settled before the column, because the column is clamped to the length of that
    // row's line. After End both hold INT_MAX and become the last line and its length.
    if(e.cursory >= n)
        e.cursory = n - 1;
    if(e.cursory < 0)
        e.cursory = 0;
    editline &l = e.lines[e.cursory];
    if(e.cursorx > l.len)
        e.cursorx = l.len;
    if(e.cursorx < 0)
        e.cursorx = 0;
    return l;
}

// Clamps cursor and mark in the editor as a side effect, then sorts copies of them. Without a mark
// both ends are the cursor, so callers can loop from sy to ey in either case.
bool region(editor &e, int &sx, int &sy, int &ex, int &ey)
{
    const int n = e.lines.count;
    assert(n != 0);
    currentline(e);
    if(e.markx < 0)
    {
        sx = ex = e.cursorx;
        sy = ey = e.cursory;
        return false;
    }
    if(e.marky >= n)
        e.marky = n - 1;
    if(e.marky < 0)
        e.marky = 0;
    if(e.markx > e.lines[e.marky].len)
        e.markx = e.lines[e.marky].len;
    sx = e.markx;
    sy = e.marky;
    ex = e.cursorx;
    ey = e.cursory;
    if(sy > ey || (sy == ey && sx > ex))
    {
        int t = sx;
        sx = ex;
        ex = t;
        t = sy;
        sy = ey;
        ey = t;
    }
    return sx != ex || sy != ey;
}

// Callers use the result to choose: true means the key press or edit has consumed the region,
// false means there was nothing selected, and a mark sitting on the cursor is dropped.
bool deleteregion(editor &e)
{
    int sx = 0, sy = 0, ex = 0, ey = 0;
    if(!region(e, sx, sy, ex, ey))
    {
        e.markx = -1;
        e.marky = e.cursory;
        return false;
    }
    if(sy == ey)
    {
        if(sx == 0 && ex == e.lines[ey].len)
            removelines(e, sy, 1);
        else
            editlinedelete(e.lines[sy], sx, ex - sx);
    }
    else
    {
        if(ey > sy + 1)
        {
            removelines(e, sy + 1, ey - (sy + 1));
            ey = sy + 1;
        }
        if(ex == e.lines[ey].len)
            removelines(e, ey, 1);
        else
            editlinedelete(e.lines[ey], 0, ex);
        if(sx == 0)
            removelines(e, sy, 1);
        else
            editlinecut(e.lines[sy], sx);
    }
    // A region covering all the text can remove the last remaining line, and currentline below
    // needs one to exist.
    if(!e.lines.count)
        addline(e, "");
    const int oldy = e.cursory;
    e.cursorx = sx;
    e.cursory = sy;
    // The mark is cleared before anything else reads it, since its old position may no longer
    // exist. With markx at -1, the value in marky has no effect.
    e.markx = -1;
    e.marky = oldy;
    editline &cur = currentline(e);
    if(e.cursorx == cur.len && e.cursory + 1 < e.lines.count)
    {
        // joins what was left on both sides of a multi-line region
        editlineappend(cur, linetext(e.lines[e.cursory + 1]));
        removelines(e, e.cursory + 1, 1);
    }
    return true;
}

void insertchar(editor &e, char c)
{
    // Typing replaces the selection. currentline comes afterwards because the deletion can remove
    // or shift lines.
    deleteregion(e);
    editline &cur = currentline(e);
    if(c == '\n')
    {
        if(e.maxlines == -1 || e.cursory < e.maxlines - 1)
        {
            // The tail is copied before the cut below discards it. The insert that follows may
            // move the lines array, so cur is not used after it.
            editline rest = makeline(linetext(cur) + e.cursorx, cur.len - e.cursorx);
            editlinecut(cur, e.cursorx);
            e.cursory = e.cursory + 1 < e.lines.count ? e.cursory + 1 : e.lines.count;
            dynarrayinsert(e.lines, e.cursory, rest);
        }
        else
            editlinecut(cur, e.cursorx);
        e.cursorx = 0;
        return;
    }
    int limit = cur.len;
    if(e.maxchars >= 0 && cur.len >= e.maxchars)
        limit = e.maxchars - 1;
    if(e.cursorx <= limit)
    {
        const char s[2] = {c, '\0'};
        editlineinsert(cur, s, e.cursorx, 1);
        e.cursorx++;
    }
}

// Going through insertchar makes line breaks split lines and applies the limits. The first
// character replaces any region; an empty text leaves the region alone.
void inserttext(editor &e, const char *text)
{
    for(const char *p = text; *p; p++)
        insertchar(e, *p);
}

void pastefrom(editor &e, editor &src)
{
    // Pasting an editor into itself would change the source lines while they are being read.
    if(&src == &e)
        return;
    deleteregion(e);
    // A single line goes in at the cursor, inside the current line. An editor limited to one line
    // takes this path too, so it receives just the first line of a longer source.
    if(src.lines.count == 1 || e.maxlines == 1)
    {
        const editline &s = src.lines[0];
        editline &cur = currentline(e);
        int count = s.len;
        // Clips to the columns left after the cursor: with maxchars 10 and the cursor at 7, a
        // 5-character source gives 3.
        if(e.maxchars >= 0 && e.cursorx + count > e.maxchars)
            count = e.maxchars - e.cursorx;
        // This test is needed because editlineinsert reads a count of zero or less as the whole
        // text, which would defeat the clipping.
        if(count > 0)
        {
            editlineinsert(cur, linetext(s), e.cursorx, count);
            e.cursorx += count;
        }
        return;
    }
    currentline(e);
    for(int i = 0; i < src.lines.count; i++)
    {
        const editline &s = src.lines[i];
        if(i == 0)
        {
            editlineappend(e.lines[e.cursory], linetext(s));
            e.cursory++;
        }
        else if(e.maxlines < 0 || e.lines.count < e.maxlines)
        {
            // The cursor row serves as the insert position and moves on each time, so the source
            // lines keep their order. makeline copies the text, so each editor owns its own
            // buffers.
            dynarrayinsert(e.lines, e.cursory < e.lines.count ? e.cursory : e.lines.count, makeline(linetext(s), s.len));
            e.cursory++;
        }
    }
}

// The part of line y that lies in the region sx,sy..ex,ey: start and length.
static void regionpart(const editor &e, int y, int sx, int sy, int ex, int ey, int &start, int &len)
{
    const editline &l = e.lines[y];
    start = y == sy ? sx : 0;
    const int end = y == ey ? ex : l.len;
    len = end - start;
    if(len < 0)
        len = 0;
}

void copyregionto(editor &e, editor &dst)
{
    // The destination is emptied before the source is read, so the two must be different editors.
    if(&dst == &e)
        return;
    freelines(dst);
    dst.cursorx = dst.cursory = 0;
    dst.markx = -1;
    dst.marky = 0;
    int sx = 0, sy = 0, ex = 0, ey = 0;
    region(e, sx, sy, ex, ey);
    // Without a region this runs once with length 0, so the destination's old content is replaced
    // by an empty line.
    for(int y = sy; y <= ey; y++)
    {
        if(dst.maxlines != -1 && dst.lines.count >= dst.maxlines)
            break;
        int start = 0, len = 0;
        regionpart(e, y, sx, sy, ex, ey, start, len);
        dynarrayadd(dst.lines, makeline(linetext(e.lines[y]) + start, len));
    }
    if(!dst.lines.count)
        addline(dst, "");
}

// Hands the collected characters over as a heap string and releases the array. The array's pointer
// is not used when nothing was added.
static char *finishbuffer(dynarray<char> &buf)
{
    char *t = dupstringlen(buf.count ? buf.buf : "", buf.count);
    dynarrayfree(buf);
    return t;
}

// Without a region the result is a lone line break, not an empty string, because the cursor's line
// contributes zero characters and its break.
char *regiontext(editor &e)
{
    dynarray<char> buf;
    int sx = 0, sy = 0, ex = 0, ey = 0;
    region(e, sx, sy, ex, ey);
    for(int y = sy; y <= ey; y++)
    {
        int start = 0, len = 0;
        regionpart(e, y, sx, sy, ex, ey, start, len);
        dynarrayput(buf, linetext(e.lines[y]) + start, len);
        dynarrayadd(buf, '\n');
    }
    return finishbuffer(buf);
}

char *alltext(editor &e)
{
    dynarray<char> buf;
    for(const editline &l : e.lines)
    {
        dynarrayput(buf, linetext(l), l.len);
        dynarrayadd(buf, '\n');
    }
    return finishbuffer(buf);
}

char *joinedtext(const editor &e)
{
    dynarray<char> buf;
    for(int i = 0; i < e.lines.count; i++)
    {
        if(i)
            dynarrayadd(buf, '\n');
        dynarrayput(buf, linetext(e.lines[i]), e.lines[i].len);
    }
    return finishbuffer(buf);
}

// ---- files ---------------------------------------------------------------------------

void editorload(editor &e)
{
    if(!e.filename)
        return;
    freelines(e);
    e.cursorx = e.cursory = 0;
    e.markx = -1;
    e.marky = 0;
    utf8textstream *f = openutf8textfile(e.filename, "r", nullptr);
    if(f)
    {
        // The limit counts the NUL, as the read sizes do: maxchars 10 gives 11, so a read returns
        // at most 10 characters.
        const int limit = e.maxchars < 0 ? INT_MAX : e.maxchars + 1;
        bool more = true;
        while(more)
        {
            editline l;
            editlinegrow(l, 0);
            bool complete = false;
            while(l.len + 1 < limit)
            {
                // Reads at most what both the column limit and the buffer still allow, including
                // the NUL. Each further read continues where the last one stopped.
                const int room = (limit < l.capacity ? limit : l.capacity) - l.len;
                if(!f->readtextline(l.text + l.len, room))
                {
                    more = false;
                    // A last line without a line break is kept if it has any text. A file ending
                    // in a line break thus gains no extra empty line.
                    complete = l.len > 0;
                    break;
                }
                // a NUL byte in the file ends what the line keeps of that read
                const int got = int(strlen(l.text + l.len));
                l.len += got;
                if(l.len > 0 && l.text[l.len - 1] == '\n')
                {
                    l.text[--l.len] = '\0';
                    complete = true;
                    break;
                }
                if(got < room - 1)
                {
                    // a short read without a line break: the end of the
                    // file, or a NUL byte that hid the rest of the line
                    complete = true;
                    break;
                }
                // long lines grow by doubling, so a huge line loads in linear time
                if(l.len + 1 >= l.capacity)
                    editlinegrow(l, l.len + (l.len > 256 ? l.len : 256));
            }
            if(!complete && more)
            {
                // the line reached maxchars: the rest of the file line goes;
                // with a limit of 0 nothing was read yet, and the end of the
                // file there is no line
                char skip[256];
                bool read = l.len > 0;
                for(;;)
                {
                    if(!f->readtextline(skip, sizeof(skip)))
                    {
                        more = false;
                        break;
                    }
                    read = true;
                    const size_t n = strlen(skip);
                    // A line break ends the file line, and so does a read that did not fill the
                    // buffer. Otherwise more of the same line follows and must be skipped, or it
                    // would load as a line of its own.
                    if((n && skip[n - 1] == '\n') || n + 1 < sizeof(skip))
                        break;
                }
                complete = read;
            }
            if(!complete)
            {
                editlinefree(l);
                break;
            }
            // The array takes over the line's buffer, so l is not freed here, unlike in the
            // incomplete case above.
            dynarrayadd(e.lines, l);
            // One line beyond the limit is read and then removed again before the loop stops. With
            // maxlines 0 nothing remains, and the empty line below fills in.
            if(e.maxlines >= 0 && e.lines.count > e.maxlines)
            {
                removelines(e, e.lines.count - 1, 1);
                break;
            }
        }
        delete f;
    }
    if(!e.lines.count)
        addline(e, "");
}

bool editorsave(editor &e)
{
    if(!e.filename)
        return false;
    // written aside and renamed once complete, so a failed write keeps the old file
    fixedtext path, temp;
    copytext(path, resolvepath(e.filename, "w"));
    formattext(temp, "%s.tmp", path);
    // The suffix needs 4 characters plus the NUL. A path too long for that would give a cut-off
    // temporary name, possibly that of another file, so nothing is opened.
    FILE *file = strlen(path) + 4 < sizeof(temp) ? fopen(temp, "w") : nullptr;
    if(!file)
    {
        consoleprinttype(CON_ERROR, "could not write %s", e.filename);
        return false;
    }
    stdiostream raw;
    raw.file = file;
    utf8textstream *f = openutf8textfile(nullptr, "w", &raw);
    bool ok = f != nullptr;
    if(f)
    {
        for(const editline &l : e.lines)
            if(!f->writetextline(linetext(l)))
            {
                ok = false;
                break;
            }
        // The text stream writes through raw, so it is destroyed while the file is still open.
        delete f;
    }
    // Flushing brings out errors that stdio's buffering held back, such as a full disk, before the
    // rename replaces the old file.
    if(fflush(file) != 0 || ferror(file))
        ok = false;
    // The file is closed before the rename, since some platforms refuse to rename an open file.
    raw.closestream();
    if(ok && rename(temp, path) != 0)
        ok = false;
    if(!ok)
    {
        remove(temp);
        consoleprinttype(CON_ERROR, "could not write %s", e.filename);
    }
    return ok;
}

// ---- keys and hits --------------------------------------------------------------------

static void textboxsize(const char *text, int &w, int &h, int maxwidth)
{
    float fw = 0, fh = 0;
    measuretextbox(text, fw, fh, maxwidth);
    // Rounds up so that a fraction of a pixel still counts. Hit testing, scrolling and drawing all
    // add these same whole heights, which keeps their line positions in agreement.
    w = int(ceilf(fw));
    h = int(ceilf(fh));
}

// A line index moved down by n: after End it holds the largest value
// (clamped on use), which a further step must not carry past.
static int steppedline(int y, int n)
{
    return y > INT_MAX - n ? INT_MAX : y + n;
}

// Movement keys change the cursor without clamping it; currentline does that at the next use. They
// leave the mark alone, so with a mark set, moving the cursor changes the region.
void editorkey(editor &e, int code, int ch)
{
    const int H = fontheight();
    switch(code)
    {
    case 8: // Backspace
    {
        if(deleteregion(e))
            break;
        editline &cur = currentline(e);
        if(e.cursorx > 0)
        {
            editlinedelete(cur, e.cursorx - 1, 1);
            e.cursorx--;
        }
        else if(e.cursory > 0)
        {
            editline &prev = e.lines[e.cursory - 1];
            // The join point is taken before the append lengthens the line, and the append comes
            // before the removal frees cur's text. With "ab" and "cd" and the cursor at the start
            // of "cd", the result is "abcd" with the cursor at column 2.
            e.cursorx = prev.len;
            editlineappend(prev, linetext(cur));
            removelines(e, e.cursory, 1);
            e.cursory--;
        }
        break;
    }
    case 13: // Return
        insertchar(e, '\n');
        break;
    case 127: // Delete
    {
        if(deleteregion(e))
            break;
        editline &cur = currentline(e);
        if(e.cursorx < cur.len)
            editlinedelete(cur, e.cursorx, 1);
        else if(e.cursory + 1 < e.lines.count)
        {
            // The next line's text must be copied before that line is removed and freed. The
            // cursor stays where it is, at the join.
            editlineappend(cur, linetext(e.lines[e.cursory + 1]));
            removelines(e, e.cursory + 1, 1);
        }
        break;
    }
    case 273: // Up
    {
        const editline &cur = currentline(e);
        if(e.wraplines)
        {
            float fx = 0, fy = 0;
            textcaretpos(linetext(cur), e.cursorx + 1, fx, fy, e.boxwidth);
            const int y = int(fy);
            // In a wrapped line, a caret below the first row moves up one row within the same
            // line, at about the same x. From the first row it goes to the previous line instead.
            if(y > 0)
            {
                e.cursorx = textindexat(linetext(cur), float(int(fx)), float(y - H), e.boxwidth);
                break;
            }
        }
        e.cursory--;
        break;
    }
    case 274: // Down
    {
        const editline &cur = currentline(e);
        if(e.wraplines)
        {
            float fx = 0, fy = 0;
            textcaretpos(linetext(cur), e.cursorx, fx, fy, e.boxwidth);
            const int y = int(fy);
            int w = 0, h = 0;
            textboxsize(linetext(cur), w, h, e.boxwidth);
            if(y + H < h)
            {
                e.cursorx = textindexat(linetext(cur), float(int(fx)), float(y + H), e.boxwidth);
                break;
            }
        }
        e.cursory++;
        break;
    }
    case 275:
        // End leaves the largest column until the next clamp, so the step saturates there
        if(e.cursorx < INT_MAX)
            e.cursorx++;
        break;
    case 276:
        e.cursorx--;
        break;
    case 278:
        e.cursorx = e.cursory = 0;
        break;
    case 279:
        e.cursorx = e.cursory = INT_MAX;
        break;
    case 280:
        // A page is the number of text rows that fit the box, 15 for a height of 300 and a font
        // height of 20, but it is applied to whole lines even if they wrap. The test avoids
        // dividing by a zero font height.
        e.cursory -= H > 0 ? e.boxheight / H : 0;
        break;
    case 281:
        e.cursory = steppedline(e.cursory, H > 0 ? e.boxheight / H : 0);
        break;
    case -4:
        // The wheel moves the cursor, not the view; the view follows when drawing calls
        // scrolltocursor.
        e.cursory--;
        break;
    case -5:
        e.cursory = steppedline(e.cursory, 1);
        break;
    case 303:
    // The shift keys are caught here because the default case would insert a character for them.
    case 304:
        break;
    default:
        insertchar(e, char(ch));
        break;
    }
}

// Lays lines out from scrollline as editordraw does, so a hit matches what is on screen. A point
// below the last line that fits leaves cursor and mark unchanged.
void editorhit(editor &e, int hx, int hy, bool dragged)
{
    const int w = e.wraplines ? e.boxwidth : -1;
    int a = 0;
    for(int i = e.scrollline < 0 ? 0 : e.scrollline; i < e.lines.count; i++)
    {
        const char *t = linetext(e.lines[i]);
        int lw = 0, h = 0;
        textboxsize(t, lw, h, w);
        if(a + h > e.boxheight)
            return;
        // Both bounds are inclusive, so a point on the border between two lines goes to the upper
        // one, which is tested first.
        if(a <= hy && hy <= a + h)
        {
            const int index = textindexat(t, float(hx), float(hy - a), w);
            if(dragged)
            {
                e.markx = index;
                e.marky = i;
            }
            else
            {
                e.cursorx = index;
                e.cursory = i;
            }
            return;
        }
        a += h;
    }
}

// ---- drawing -------------------------------------------------------------------------

// Keeps the cursor's line inside the box: scrolls up to it, or down until
// the lines from scrollline to it fit.
static void scrolltocursor(editor &e, int w)
{
    // Also corrects a scrollline left past the end after lines were removed, provided the cursor
    // was clamped beforehand.
    if(e.scrollline > e.cursory)
    {
        e.scrollline = e.cursory;
        return;
    }
    if(e.scrollline < 0)
        e.scrollline = 0;
    int sum = 0;
    for(int i = e.cursory; i >= e.scrollline; i--)
    {
        int lw = 0, h = 0;
        textboxsize(linetext(e.lines[i]), lw, h, w);
        sum += h;
        if(sum > e.boxheight)
        {
            e.scrollline = i + 1;
            break;
        }
    }
}

static void flatquad(int x1, int y1, int x2, int y2)
{
    drawflatquad(float(x1), float(y1), float(x2 - x1), float(y2 - y1));
}

// Must be paired with endflat, since text drawing needs texturing and the default shader back.
static void beginflat(int r, int g, int b)
{
    applyshader(notextureshader);
    glDisable(GL_TEXTURE_2D);
    glColor3ub(uint8_t(r), uint8_t(g), uint8_t(b));
}

static void endflat()
{
    glEnable(GL_TEXTURE_2D);
    applyshader(defaultshader);
}

void editordraw(editor &e, int x, int y, int colour, bool showcursor)
{
    const int w = e.wraplines ? e.boxwidth : -1;
    const int H = fontheight();
    // Clamps the cursor first, because scrolltocursor indexes the lines with it directly.
    currentline(e);
    int sx = 0, sy = 0, ex = 0, ey = 0;
    const bool hasregion = region(e, sx, sy, ex, ey);
    scrolltocursor(e, w);
    // Tested after the clamping and scrolling, so that the view state is current even when nothing
    // is drawn.
    if(!texturesready)
        return;
    if(hasregion)
    {
        float fx = 0, fy = 0;
        // The caret positions are relative to the top of their own line. The loop below adds the
        // heights of the visible lines above each end, which turns them into positions in the box.
        textcaretpos(linetext(e.lines[sy]), sx, fx, fy, w);
        int psx = int(fx), psy = int(fy);
        textcaretpos(linetext(e.lines[ey]), ex, fx, fy, w);
        int pex = int(fx), pey = int(fy);
        int a = 0, last = e.scrollline - 1;
        for(int i = e.scrollline; i < e.lines.count; i++)
        {
            int lw = 0, h = 0;
            textboxsize(linetext(e.lines[i]), lw, h, w);
            if(a + h > e.boxheight)
                break;
            if(i < sy)
                psy += h;
            if(i < ey)
                pey += h;
            a += h;
            last = i;
        }
        // Draws the highlight only if the region touches a line that is shown; last is the lowest
        // line that fits whole.
        if(sy <= last && ey >= e.scrollline)
        {
            // Ends outside the view move to its edges: a region starting above begins at the top
            // left corner, and one ending below runs to the right end of the bottom row.
            if(sy < e.scrollline)
                psx = psy = 0;
            if(ey > last)
            {
                pex = e.boxwidth;
                pey = e.boxheight - H;
            }
            beginflat(160, 128, 128);
            if(psy == pey)
                flatquad(x + psx, y + psy, x + pex, y + psy + H);
            else
            {
                // A region over several rows takes up to three quads. With psy 20, pey 80 and H
                // 20, the first row covers 20 to 40, the full-width band 40 to 80, and the last
                // row 80 to 100.
                flatquad(x + psx, y + psy, x + e.boxwidth, y + psy + H);
                if(pey - psy > H)
                    flatquad(x, y + psy + H, x + e.boxwidth, y + pey);
                flatquad(x, y + pey, x + pex, y + pey + H);
            }
            endflat();
        }
    }
    int a = 0;
    for(int i = e.scrollline; i < e.lines.count; i++)
    {
        const char *t = linetext(e.lines[i]);
        int lw = 0, h = 0;
        textboxsize(t, lw, h, w);
        if(a + h > e.boxheight)
            break;
        // The colour is packed as 0xRRGGBB: 0xFF8000 gives 255, 128, 0. Lines without the cursor
        // get -1 as caret position.
        painttext(t, x, y + a, colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF, 255,
                  showcursor && i == e.cursory ? e.cursorx : -1, w);
        // Marks the continuation rows of a wrapped line with a bar a quarter of the font height
        // wide, drawn just left of the text area from the second row down.
        if(e.wraplines && h > H)
        {
            beginflat(128, 160, 128);
            flatquad(x - H / 4, y + a + H, x, y + a + h);
            endflat();
        }
        a += h;
    }
}

// ---- the list --------------------------------------------------------------------------

dynarray<editor *> editorlist;

editor *focusededitor()
{
    return editorlist.count ? editorlist[editorlist.count - 1] : nullptr;
}

editor *findeditor(const char *name)
{
    for(editor *e : editorlist)
        if(!strcmp(e->name, name))
            return e;
    return nullptr;
}

// Does not look for an existing editor of that name, so callers should try findeditor first; of
// two equal names, the one nearer the front would hide the other. An editor put first still has
// the focus if the list was empty.
editor *obtaineditor(const char *name, int mode, bool focus, const char *initial)
{
    editor *e = neweditor(name, mode, initial);
    if(focus)
        dynarrayadd(editorlist, e);
    else
        dynarrayinsert(editorlist, 0, e);
    return e;
}

void focuseditor(editor *e)
{
    // Removed before it is added again, so the editor is not listed twice, which would make it be
    // deleted twice. One that was not listed is simply added.
    const int i = dynarrayfind(editorlist, e);
    if(i >= 0)
        dynarrayremove(editorlist, i);
    dynarrayadd(editorlist, e);
    e->inuse = true;
}

// Created without focus, so text commands keep working on the editor that had it. The permanent
// mode keeps it alive through retireeditors.
editor *pastebuffer()
{
    editor *e = findeditor("#pastebuffer");
    if(e)
        e->inuse = true;
    else
        e = obtaineditor("#pastebuffer", editorpermanent, false, nullptr);
    return e;
}

// Whatever uses an editor during the pass must set inuse again, as focuseditor does, before
// retireeditors runs.
void startediteduse()
{
    for(editor *e : editorlist)
        e->inuse = e->mode == editorpermanent;
}

void retireeditors()
{
    // Walks backwards because a removal shifts the later entries down, which a forward walk would
    // skip over. Pointers to a retired editor are invalid from here on.
    for(int i = editorlist.count - 1; i >= 0; i--)
        if(!editorlist[i]->inuse)
            deleteeditor(dynarrayremove(editorlist, i));
}

void cleareditors()
{
    for(editor *e : editorlist)
        deleteeditor(e);
    dynarrayfree(editorlist);
}

// Registers the cleanup during static initialisation. It has to stay below editorlist's
// definition: functions registered after an object is constructed run before that object is
// destroyed, so the list still exists when cleareditors walks it.
static bool editorsready = (atexit(cleareditors), true);
