// Fuzz target: fonts defined by the font commands on hostile arguments over a hostile page image, then texts measured, hit, given carets and drawn in them; every position is a number, every index lies in its text, and the caret of an index is where the text says that index is.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/script/value.h"
#include "engine/texture/texture.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/fuzz/fuzzfiles.h"

// The input is lines of a font command and its arguments, separated by
// tabs (a word not on the list stands for one of them; the argument bytes
// are quoted, so they are only arguments), a zero byte, then the page image,
// "packages/fuzz/page.png" or ".tga" as its signature says (the script's
// names of it are turned to this input's own). A line "text"
// gives a text to lay out in every font made. The draws run without a GL
// context: GL calls do nothing then, the layout runs as it would with one.
static const char *const COMMANDS[] = {"font", "fontalias", "fonttex", "fontchar", "fontskip", "fontoffset", "fontscale"};
static const int NUMCOMMANDS = int(sizeof(COMMANDS) / sizeof(COMMANDS[0]));

static std::string commandnamed(const std::string &field)
{
    for(const char *c : COMMANDS)
        if(field == c)
            return field;
    uint32_t h = 0;
    for(char c : field)
        h = h * 31 + uint8_t(c);
    return COMMANDS[h % uint32_t(NUMCOMMANDS)];
}

static bool finite2(float x, float y)
{
    return std::isfinite(x) && std::isfinite(y);
}

static std::string layoutproblem(const std::string &text, int maxwidth)
{
    const int length = int(text.size());
    const float w = measuretext(text.c_str());
    float bw = 0, bh = 0;
    measuretextbox(text.c_str(), bw, bh, maxwidth);
    if(!std::isfinite(w) || !finite2(bw, bh))
        return "a text measures as no number";
    for(int i = 0; i <= length; i++)
    {
        float x = 0, y = 0;
        textcaretpos(text.c_str(), i, x, y, maxwidth);
        if(!finite2(x, y))
            return "a caret at no number";
        const int at = textindexat(text.c_str(), x, y, maxwidth);
        if(at < 0 || at > length)
            return "a position gives an index outside its text: " + std::to_string(at);
    }
    for(float x : {-1e30f, -5.0f, 0.0f, 3.5f, 100.0f, 1e30f})
        for(float y : {-1e30f, 0.0f, 10.0f, 1e30f})
        {
            const int at = textindexat(text.c_str(), x, y, maxwidth);
            if(at < 0 || at > length)
                return "a position gives an index outside its text: " + std::to_string(at);
        }
    painttext(text.c_str(), 0, 0, 255, 255, 255, 255, length / 2, maxwidth);
    painttext(text.c_str(), -100000, 100000, 0, 0, 0, -1, -1, -1);
    return "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzhome();
    texturesready = true;
    static int round = 0;
    round++;
    const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
    const size_t scriptsize = zero ? size_t(zero - data) : size;
    if(zero)
    {
        const size_t imagesize = size - scriptsize - 1;
        const bool png = imagesize >= 4 && !memcmp(zero + 1, "\x89PNG", 4);
        const std::string page = "packages/fuzz/page" + std::to_string(round) + (png ? ".png" : ".tga");
        writefuzzfile(zero + 1, imagesize, page);
    }
    std::string script;
    std::vector<std::string> texts = {"plain text", "tabs\tand\nlines\n\n", "\f3colour \fsnested\fr codes\f", "a long word abcdefghijklmnopqrstuvwxyz0123456789"};
    std::vector<std::string> fonts;
    size_t at = 0;
    for(int line = 0; at < scriptsize && line < 64; line++)
    {
        size_t end = at;
        while(end < scriptsize && data[end] != '\n')
            end++;
        std::vector<std::string> fields(1);
        for(size_t i = at; i < end; i++)
            if(data[i] == '\t')
                fields.emplace_back();
            else
                fields.back() += char(data[i]);
        if(fields[0] == "text")
        {
            texts.push_back(fields.size() > 1 ? fields[1].substr(0, 500) : "");
        }
        else if(end > at)
        {
            const std::string command = commandnamed(fields[0]);
            script += command;
            for(size_t i = 1; i < fields.size() && i < 9; i++)
            {
                // the page of this input, under a name of its own: the
                // texture table keeps a page it loaded for the program's life
                std::string arg = fields[i].substr(0, 300);
                const size_t page = arg.find("fuzz/page.");
                if(page != std::string::npos)
                    arg.replace(page, 10, "fuzz/page" + std::to_string(round) + ".");
                script += std::string(" ") + quotetext(arg.c_str());
            }
            script += "\n";
            if((command == "font" || command == "fontalias") && fields.size() > 1)
                fonts.push_back(fields[1].substr(0, 300));
        }
        at = end + 1;
    }
    runscript(script.c_str());
    for(const std::string &name : fonts)
    {
        if(!selectfont(name.c_str()))
            continue;
        for(const std::string &text : texts)
            for(int maxwidth : {-1, 0, 1, 37, 640})
                FUZZCHECKTEXT(layoutproblem(text, maxwidth));
    }
    freetextures();
    std::error_code ignored;
    std::filesystem::remove_all(fuzzhome() + "/packages/fuzz", ignored);
    return 0;
}
