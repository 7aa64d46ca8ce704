// Fuzz target: files loaded into the text editor with its line and column limits, and cut buffers pasted into the console's line; an editor holds whole lines within its limits and saves back a file that loads the same, and a paste leaves a line of internal characters within the line's length.
#include <cstring>
#include <string>
#include <vector>

#include "base/fixedtext.h"
#include "engine/script/cmdline.h"
#include "engine/textedit/textedit.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"

// The input's first byte picks the editor's limits (bits 0-1 the column
// limit, bits 2-3 the line limit) and whether the rest is also pasted after
// a line already typed (bit 4); the rest is the file, "fuzz.txt" in the
// fuzz home, and the cut buffer.
static const int COLUMNS[] = {-1, 0, 7, 300};
static const int LINES[] = {-1, 1, 3, 1000};

static std::vector<std::string> linesof(const editor &e)
{
    std::vector<std::string> out;
    for(const editline &l : e.lines)
        out.push_back(l.text ? std::string(l.text, size_t(l.len)) : std::string("(null)"));
    return out;
}

static std::string editorproblem(const editor &e)
{
    if(!e.lines.count)
        return "an editor without lines";
    if(e.maxlines > 0 && e.lines.count > e.maxlines)
        return "more lines than the limit: " + std::to_string(e.lines.count);
    for(const editline &l : e.lines)
    {
        if(!l.text || l.len < 0 || l.len >= l.capacity || int(strlen(l.text)) != l.len)
            return "a line whose length is not its text's";
        if(e.maxchars >= 0 && l.len > e.maxchars)
            return "a line longer than the limit: " + std::to_string(l.len);
        if(memchr(l.text, '\n', size_t(l.len)))
            return "a line holding a line break";
    }
    return "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzhome();
    if(size < 1)
        return 0;
    const uint8_t flags = data[0];
    writefuzzfile(data + 1, size - 1, "fuzz.txt");

    editor *e = neweditor("fuzz", editorpermanent, nullptr);
    e->filename = dupstring("fuzz.txt");
    e->maxchars = COLUMNS[flags & 3];
    e->maxlines = LINES[(flags >> 2) & 3];
    editorload(*e);
    FUZZCHECKTEXT(editorproblem(*e));
    const std::vector<std::string> loaded = linesof(*e);

    // saved and loaded again: the same lines (a file that loads within the
    // limits saves as one the limits keep whole)
    memfree(e->filename);
    e->filename = dupstring("again.txt");
    FUZZCHECK(editorsave(*e));
    editorload(*e);
    FUZZCHECKTEXT(editorproblem(*e));
    FUZZCHECK(linesof(*e) == loaded);
    deleteeditor(e);

    // the cut buffer after nothing or after a typed line
    copytext(commandtext, flags & 16 ? "say a line typed first" : "");
    pastecutbuffer((const char *)data + 1, int(size - 1));
    const size_t len = strlen(commandtext);
    FUZZCHECK(len < FIXEDTEXT_SIZE);
    if(flags & 16)
        FUZZCHECK(!strncmp(commandtext, "say a line typed first", 22));
    copytext(commandtext, "");
    return 0;
}
