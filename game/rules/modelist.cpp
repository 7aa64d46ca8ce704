// Mode lists of the server's configuration: the words that name game modes, read into a mask.
#include "game/rules/modelist.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "game/rules/gametables.h"

// Matches the rest of the pattern from one place of the name.
static bool matchfrom(const char *name, const char *pattern)
{
    // Only a "." that ends the pattern is an anchor; any other "." that gets here is compared as
    // an ordinary character.
    for(; *pattern; pattern++)
    {
        if(*pattern == '.' && !pattern[1])
        {
            while(*name == ' ')
                name++;
            return !*name;
        }
        // Spaces are skipped in the name alone, so a pattern containing a space can never match
        // and "instactf" is the form that finds "insta ctf".
        while(*name == ' ')
            name++;
        // This also stops at the end of the name, since its terminator differs from every pattern
        // character.
        if(*name != *pattern)
            return false;
        name++;
    }
    return true;
}

bool modenamematches(const char *name, const char *pattern)
{
    if(!pattern[0])
        return true;
    if(pattern[0] == '.')
        return matchfrom(name, pattern + 1);
    for(const char *at = strchr(name, pattern[0]); at; at = strchr(at + 1, pattern[0]))
        if(matchfrom(at, pattern))
            return true;
    return false;
}

static uint32_t modebit(int mode)
{
    // Mode -3 takes bit 0 and mode 22 bit 25, which leaves bit 26 free for MODELIST_STAR.
    return 1u << (mode - FIRSTMODE);
}

uint32_t modelistmask(const char *const *words, int count)
{
    uint32_t mask = 0;
    // The order of words matters: "* !3" drops mode 3 if the star brought it in, while "!3 *"
    // clears nothing and then lets the star add it.
    for(int w = 0; w < count; w++)
    {
        const char *word = words[w];
        if(word[0] == '*')
        {
            mask |= MODELIST_STAR;
            for(int mode = FIRSTMODE; mode <= LASTMODE; mode++)
                if(modetimed(mode))
                    mask |= modebit(mode);
            continue;
        }
        const bool clear = word[0] == '!';
        if(clear)
            word++;
        uint32_t bits = 0;
        if(word[0] == '?')
        {
            for(int mode = FIRSTMODE; mode <= LASTMODE; mode++)
                if(modenamematches(gamemodetext(mode, ""), word + 1))
                    bits |= modebit(mode);
        }
        else if(isdigit(uint8_t(word[0])))
        {
            // A number outside the mode range leaves bits at 0, so the word changes nothing.
            const long mode = strtol(word, nullptr, 10);
            if(mode >= FIRSTMODE && mode <= LASTMODE)
                bits = modebit(int(mode));
        }
        else
        {
            // Without the "?" a pattern names one mode only, the first match in mode order.
            for(int mode = FIRSTMODE; mode <= LASTMODE; mode++)
                if(modenamematches(gamemodetext(mode, ""), word))
                {
                    bits = modebit(mode);
                    break;
                }
        }
        // bits holds mode bits only, so no "!" word can take MODELIST_STAR out again.
        if(clear)
            mask &= ~bits;
        else
            mask |= bits;
    }
    return mask;
}
