// A small demo for the client's playback tests: "KELVORANDIX_DEMO", version
// 1, protocol 259, then two chunks of time, channel, length and a server
// text (code 35), "watching" and "still watching" 300 ms apart; ungzipped.
#pragma once

#include <cstdint>
#include <string>

inline std::string shortdemo()
{
    std::string demo = "KELVORANDIX_DEMO";
    auto put32 = [&demo](int32_t v) {
        for(int k = 0; k < 4; k++)
            demo += char((uint32_t(v) >> (8 * k)) & 0xFF);
    };
    put32(1);
    put32(259);
    const std::string texts[] = {"watching", "still watching"};
    for(int i = 0; i < 2; i++)
    {
        put32(300 * i);
        put32(1);
        put32(int32_t(texts[i].size() + 2));
        demo += char(35) + texts[i] + char(0);
    }
    return demo;
}
