// The growable array every subsystem keeps its collections in.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "base/bufferview.h"
#include "base/memory.h"

// dynarray<T>: {buf, capacity, count}. All zero bits is a valid empty array,
// so globals need no construction. Elements are plain records moved by raw
// byte copy; the array runs no constructors or destructors and never frees
// what its elements point to (their owner does, before dynarrayfree).
//
// Growth: an empty array grows to max(8, n); a non-empty one doubles until it
// holds n. The new block is zero-filled and the whole old block (every
// capacity slot, not only those in use) is copied, so slots past `count` that
// were never written read as zero bits.
template<class T>
struct dynarray
{
    T *buf = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

    T &operator[](int i)
    {
        assert(i >= 0 && i < count);
        return buf[i];
    }
    const T &operator[](int i) const
    {
        assert(i >= 0 && i < count);
        return buf[i];
    }
    int length() const { return count; }
    bool empty() const { return count == 0; }
    T *begin() { return buf; }
    T *end() { return buf + count; }
    const T *begin() const { return buf; }
    const T *end() const { return buf + count; }
    T &last()
    {
        assert(count > 0);
        return buf[count - 1];
    }
};

// ---- growth and destruction -------------------------------------------------

template<class T>
void dynarraygrow(dynarray<T> &a, int n)
{
    int newcap;
    if(a.capacity == 0)
        newcap = n > 8 ? n : 8;
    else if(a.capacity >= n)
        return;
    else
    {
        newcap = a.capacity;
        while(newcap < n)
            newcap *= 2;
    }
    T *block = (T *)memalloc(size_t(newcap) * sizeof(T));
    memset((void *)block, 0, size_t(newcap) * sizeof(T));
    if(a.capacity > 0)
    {
        memcpy((void *)block, (const void *)a.buf, size_t(a.capacity) * sizeof(T));
        memfree(a.buf);
    }
    a.buf = block;
    a.capacity = newcap;
}

template<class T>
void dynarrayfree(dynarray<T> &a)
{
    a.count = 0;
    memfree(a.buf);
    a.buf = nullptr;
    a.capacity = 0;
}

// ---- adding ---------------------------------------------------------------

template<class T>
T *dynarrayadd(dynarray<T> &a, const T &element)
{
    if(a.count == a.capacity)
        dynarraygrow(a, a.count + 1);
    memcpy((void *)&a.buf[a.count], (const void *)&element, sizeof(T));
    return &a.buf[a.count++];
}

// A zero-filled new element at the end.
template<class T>
T *dynarrayaddzero(dynarray<T> &a)
{
    if(a.count == a.capacity)
        dynarraygrow(a, a.count + 1);
    memset((void *)&a.buf[a.count], 0, sizeof(T));
    return &a.buf[a.count++];
}

template<class T>
void dynarrayput(dynarray<T> &a, const T *elements, int n)
{
    if(n <= 0)
        return;
    if(a.capacity < a.count + n)
        dynarraygrow(a, a.count + n);
    memcpy((void *)&a.buf[a.count], (const void *)elements, size_t(n) * sizeof(T));
    a.count += n;
}

// A view over the free tail for n more elements; `count` is unchanged, the
// caller adds what it wrote through the view (its final `len`).
template<class T>
bufferview<T> dynarrayreserve(dynarray<T> &a, int n)
{
    if(a.capacity < a.count + n)
        dynarraygrow(a, a.count + n);
    return makebufferview(a.buf + a.count, n);
}

// Inserts at index i (0..count), moving the later elements up by one.
template<class T>
T *dynarrayinsert(dynarray<T> &a, int i, const T &element)
{
    assert(i >= 0 && i <= a.count);
    T copy;
    memcpy((void *)&copy, (const void *)&element, sizeof(T));
    if(a.count == a.capacity)
        dynarraygrow(a, a.count + 1);
    memmove((void *)&a.buf[i + 1], (const void *)&a.buf[i], size_t(a.count - i) * sizeof(T));
    memcpy((void *)&a.buf[i], (const void *)&copy, sizeof(T));
    a.count++;
    return &a.buf[i];
}

// ---- removing ---------------------------------------------------------------

template<class T>
T dynarraypop(dynarray<T> &a)
{
    assert(a.count > 0);
    return a.buf[--a.count];
}

// Removes element i, moving the later ones down; returns the removed one.
template<class T>
T dynarrayremove(dynarray<T> &a, int i)
{
    assert(i >= 0 && i < a.count);
    T removed = a.buf[i];
    memmove((void *)&a.buf[i], (const void *)&a.buf[i + 1], size_t(a.count - i - 1) * sizeof(T));
    a.count--;
    return removed;
}

// Removes n elements from index i.
template<class T>
void dynarrayremovemany(dynarray<T> &a, int i, int n)
{
    assert(i >= 0 && n >= 0 && i + n <= a.count);
    memmove((void *)&a.buf[i], (const void *)&a.buf[i + n], size_t(a.count - i - n) * sizeof(T));
    a.count -= n;
}

// Drops elements past n without freeing storage.
template<class T>
void dynarrayshrink(dynarray<T> &a, int n)
{
    assert(n >= 0 && n <= a.count);
    a.count = n;
}

// Deletes every element of an array of heap objects and empties it.
template<class T>
void dynarraydeletecontents(dynarray<T *> &a)
{
    for(int i = 0; i < a.count; i++)
        delete a.buf[i];
    a.count = 0;
}

// Frees every heap text of an array of texts and empties it.
inline void dynarrayfreetexts(dynarray<char *> &a)
{
    for(int i = 0; i < a.count; i++)
        memfree(a.buf[i]);
    a.count = 0;
}

template<class T>
int dynarrayfind(const dynarray<T> &a, const T &value)
{
    for(int i = 0; i < a.count; i++)
        if(a.buf[i] == value)
            return i;
    return -1;
}
