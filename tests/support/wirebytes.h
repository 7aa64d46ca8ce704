// Game messages written value by value in the wire coding, as a test expects or sends them, and seeded damage to such bytes.
#pragma once

#include <initializer_list>
#include <random>
#include <vector>

#include "base/wirecode.h"
#include "game/rules/protocol.h"

struct wire
{
    std::vector<uint8_t> bytes;

    wire &i(int value)
    {
        dynarray<uint8_t> d;
        encint(d, value);
        return take(d);
    }
    wire &u(int value)
    {
        dynarray<uint8_t> d;
        encuint(d, value);
        return take(d);
    }
    wire &s(const char *text)
    {
        dynarray<uint8_t> d;
        encstring(text, d);
        return take(d);
    }
    wire &ints(std::initializer_list<int> values)
    {
        for(int value : values)
            i(value);
        return *this;
    }
    wire &add(const std::vector<uint8_t> &more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // lifesequence 1 and the ffa loadout of a fresh record
    wire &ffaloadout(int lifesequence = 1) { return i(lifesequence).i(100).i(100).i(25).i(0).i(6).i(0).i(0).i(0).i(0).i(1).i(40); }
    wire &connect(const char *name) { return i(msg_connect).s(name).i(3).s("").s("").s(""); }

private:
    // appends the coded bytes and frees their buffer
    wire &take(dynarray<uint8_t> &coded)
    {
        bytes.insert(bytes.end(), coded.begin(), coded.end());
        dynarrayfree(coded);
        return *this;
    }
};

// Changes, adds or cuts one to four bytes at random places, as a hostile
// or broken sender would.
inline void mutatebytes(std::mt19937 &random, std::vector<uint8_t> &bytes)
{
    for(int k = int(random() % 4); k >= 0; k--)
    {
        const size_t at = random() % (bytes.size() + 1);
        switch(random() % 3)
        {
        case 0:
            if(at < bytes.size())
                bytes[at] = uint8_t(random());
            break;
        case 1:
            bytes.insert(bytes.begin() + long(at), uint8_t(random()));
            break;
        default:
            bytes.resize(at);
            break;
        }
    }
}
