// The string-keyed hash table with nodes pooled 64 to a chunk.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/memory.h"

// chainedtable<E>: {size (a power of two), count, buckets, chunks, freelist}.
// A node is {E element; next}. Nodes come from chunks of 64 and are never
// freed singly: the table releases all chunks together when destroyed. A
// linked element never moves, so pointers to it stay valid for the table's
// life. The key of an element is what `chainedtablekey(element)` returns
// (found by argument-dependent lookup): a text, hashed by hashtext and
// compared by strcmp, or a 32-bit int, which is its own hash and compares by
// value. For tables that map a key text to a value, use keyedentry<V>, which
// stores the key in the node before the value.
//
// Not thread-safe; each table belongs to one thread.

// h = 5381, then h = h*33 XOR c per byte, each byte taken as a signed 8-bit
// value widened with its sign (so bytes >= 0x80 set the upper 24 bits).
inline uint32_t hashtext(const char *key)
{
    uint32_t h = 5381;
    for(const signed char *c = (const signed char *)key; *c; c++)
        h = (h * 33) ^ uint32_t(int32_t(*c));
    return h;
}

inline uint32_t chainedtablehash(const char *key)
{
    return hashtext(key);
}
inline uint32_t chainedtablehash(int32_t key)
{
    return uint32_t(key);
}
inline bool chainedtablekeyequal(const char *a, const char *b)
{
    return !strcmp(a, b);
}
inline bool chainedtablekeyequal(int32_t a, int32_t b)
{
    return a == b;
}

template<class V>
struct keyedentry
{
    const char *key = nullptr;
    V value;
};

template<class V>
inline const char *chainedtablekey(const keyedentry<V> &e)
{
    return e.key;
}

template<class E>
struct chainedtable
{
    enum
    {
        CHUNKSIZE = 64
    };
    struct node
    {
        E element;
        node *next;
    };
    struct chunk
    {
        node nodes[CHUNKSIZE];
        chunk *next;
    };

    int32_t size = 0;
    int32_t count = 0;
    node **buckets = nullptr;
    chunk *chunks = nullptr;
    node *freelist = nullptr;
};

template<class E>
void chainedtableinit(chainedtable<E> &t, int size)
{
    assert(size > 0 && (size & (size - 1)) == 0);
    t.size = size;
    t.count = 0;
    t.chunks = nullptr;
    t.freelist = nullptr;
    t.buckets = (typename chainedtable<E>::node **)memalloc(size_t(size) * sizeof(void *));
    for(int i = 0; i < size; i++)
        t.buckets[i] = nullptr;
}

template<class E, class K>
inline int chainedtablebucket(const chainedtable<E> &t, K key)
{
    return int(chainedtablehash(key) & uint32_t(t.size - 1));
}

// Takes a node from the free list (allocating a chunk of 64 first when it is
// empty) and makes it the head of the bucket. The caller fills the element.
template<class E>
typename chainedtable<E>::node *chainedtablelink(chainedtable<E> &t, int bucket)
{
    typedef typename chainedtable<E>::node node;
    typedef typename chainedtable<E>::chunk chunk;
    if(!t.freelist)
    {
        chunk *c = (chunk *)memalloc(sizeof(chunk));
        for(int i = 0; i < chainedtable<E>::CHUNKSIZE; i++)
        {
            // each element starts at its type's initial value
            new(&c->nodes[i].element) E;
            c->nodes[i].next = i + 1 < chainedtable<E>::CHUNKSIZE ? &c->nodes[i + 1] : nullptr;
        }
        c->next = t.chunks;
        t.chunks = c;
        t.freelist = &c->nodes[0];
    }
    node *n = t.freelist;
    t.freelist = n->next;
    n->next = t.buckets[bucket];
    t.buckets[bucket] = n;
    t.count++;
    return n;
}

// The element whose key equals `key`, or null.
template<class E, class K>
E *chainedtablefind(const chainedtable<E> &t, K key)
{
    if(!t.buckets)
        return nullptr;
    for(typename chainedtable<E>::node *n = t.buckets[chainedtablebucket(t, key)]; n; n = n->next)
        if(chainedtablekeyequal(chainedtablekey(n->element), key))
            return &n->element;
    return nullptr;
}

// The element whose key equals `key`; when none is, a new node holding a copy
// of `element` is linked at the head of the bucket and returned.
template<class E, class K>
E *chainedtableaccess(chainedtable<E> &t, K key, const E &element)
{
    int b = chainedtablebucket(t, key);
    for(typename chainedtable<E>::node *n = t.buckets[b]; n; n = n->next)
        if(chainedtablekeyequal(chainedtablekey(n->element), key))
            return &n->element;
    typename chainedtable<E>::node *n = chainedtablelink(t, b);
    n->element = element;
    return &n->element;
}

// Calls f(element) for every linked element, bucket by bucket.
template<class E, class F>
void chainedtableeach(chainedtable<E> &t, F f)
{
    if(!t.buckets)
        return;
    for(int i = 0; i < t.size; i++)
        for(typename chainedtable<E>::node *n = t.buckets[i]; n; n = n->next)
            f(n->element);
}

// Frees the bucket array, then every chunk. The owner frees the elements'
// heap data before.
template<class E>
void chainedtabledestroy(chainedtable<E> &t)
{
    memfree(t.buckets);
    t.buckets = nullptr;
    while(t.chunks)
    {
        typename chainedtable<E>::chunk *next = t.chunks->next;
        memfree(t.chunks);
        t.chunks = next;
    }
    t.freelist = nullptr;
    t.count = 0;
}

// Number of chunks allocated so far.
template<class E>
int chainedtablechunks(const chainedtable<E> &t)
{
    int n = 0;
    for(typename chainedtable<E>::chunk *c = t.chunks; c; c = c->next)
        n++;
    return n;
}

// Unlinks the element whose key equals `key` and returns its node to the
// free list, the element reset to its initial value; false when there is
// none. The owner frees the element's heap data before.
template<class E, class K>
bool chainedtableremove(chainedtable<E> &t, K key)
{
    if(!t.buckets)
        return false;
    typename chainedtable<E>::node **at = &t.buckets[chainedtablebucket(t, key)];
    for(; *at; at = &(*at)->next)
        if(chainedtablekeyequal(chainedtablekey((*at)->element), key))
        {
            typename chainedtable<E>::node *n = *at;
            *at = n->next;
            n->element = E();
            n->next = t.freelist;
            t.freelist = n;
            t.count--;
            return true;
        }
    return false;
}
