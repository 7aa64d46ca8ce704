// Fuzz input read as a script of commands the target knows, so that the runs reach the commands instead of the parser's refusals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/script/value.h"

// Up to 64 lines of the input, each a line of tab-separated fields (NUL
// bytes dropped): the first field becomes the command named(field) gives,
// and at most eight more, each cut to 300 bytes, its quoted arguments.
// Empty lines are left out.
template<typename Named> std::string fuzzscript(const uint8_t *data, size_t size, Named named)
{
    std::string script;
    size_t at = 0;
    for(int line = 0; at < size && line < 64; line++)
    {
        size_t end = at;
        while(end < size && data[end] != '\n')
            end++;
        std::vector<std::string> fields(1);
        for(size_t i = at; i < end; i++)
            if(data[i] == '\t')
                fields.emplace_back();
            else if(data[i])
                fields.back() += char(data[i]);
        if(end > at)
        {
            script += named(fields[0]);
            for(size_t i = 1; i < fields.size() && i < 9; i++)
                script += std::string(" ") + quotetext(fields[i].substr(0, 300).c_str());
            script += "\n";
        }
        at = end + 1;
    }
    return script;
}
