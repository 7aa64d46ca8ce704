// Free UDP ports of 127.0.0.1 for tests that start a game server, which takes a game port and the info port after it.
#pragma once

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <set>
#include <unistd.h>

#include <enet/enet.h>

// Takes ports p and p + 1 for this process until it ends: a write lock on
// those bytes of one lock file that every test process shares. Parallel
// tests thus never hand out the same pair, however long a test waits
// between choosing its port and its server binding it. The kernel drops
// the locks when the process ends, also when it is killed.
inline bool reserveportpair(int port)
{
    static int lockfile = -1;
    static std::set<int> mine;
    if(lockfile < 0)
    {
        char path[64];
        snprintf(path, sizeof(path), "/tmp/testports-%u.lock", unsigned(getuid()));
        lockfile = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if(lockfile < 0)
            return false;
    }
    // a process's own locks never conflict with each other
    if(mine.count(port) || mine.count(port + 1) || mine.count(port - 1))
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = port;
    lock.l_len = 2;
    if(fcntl(lockfile, F_SETLK, &lock) < 0)
        return false;
    mine.insert(port);
    return true;
}

// A port p such that p and p + 1 could both be bound a moment ago and no
// other test process holds either; -1 when none was found. The ports are
// drawn below the kernel's ephemeral range (32768 and up), where the
// sockets other tests open for themselves never land. ENet must be
// initialised.
// A port of the tests' range, drawn afresh at each call.
inline int drawnport()
{
    static std::minstd_rand random(unsigned(getpid()) * 2654435761u ^ unsigned(time(nullptr)));
    return int(20000 + random() % 12000);
}

inline int freeportpair()
{
    for(int attempt = 0; attempt < 200; attempt++)
    {
        ENetAddress a = {};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = uint16_t(drawnport());
        if(!reserveportpair(a.port))
            continue;
        ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        bool ok = enet_socket_bind(s, &a) == 0;
        ENetAddress next = a;
        next.port++;
        ENetSocket t = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ok = ok && enet_socket_bind(t, &next) == 0;
        enet_socket_destroy(t);
        enet_socket_destroy(s);
        if(ok)
            return a.port;
    }
    return -1;
}
