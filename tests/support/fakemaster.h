// A TCP listener on 127.0.0.1 that plays the master server for tests: it accepts the server's connections, collects its lines and sends lines back.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/freeports.h"

struct fakemaster
{
    int listener = -1;
    int connection = -1;
    int port = 0;
    int accepted = 0; // connections taken so far
    std::string received;

    // Listens on a port of the tests' reserved range (freeports.h), which
    // stays this process's when the listener closes: a test that closes
    // its master and listens again finds the port as it left it.
    bool open()
    {
        for(int attempt = 0; attempt < 200; attempt++)
        {
            const int candidate = drawnport();
            if(!reserveportpair(candidate))
                continue;
            listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if(listener < 0)
                return false;
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(uint16_t(candidate));
            if(bind(listener, (sockaddr *)&a, sizeof(a)) == 0 && listen(listener, 4) == 0)
            {
                port = candidate;
                return true;
            }
            ::close(listener);
            listener = -1;
        }
        return false;
    }

    ~fakemaster()
    {
        if(connection >= 0)
            ::close(connection);
        if(listener >= 0)
            ::close(listener);
    }

    // Takes a waiting connection (the server connects before it returns
    // from its open, so one is waiting when a line was queued).
    bool acceptone()
    {
        int c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        if(c < 0)
            return false;
        if(connection >= 0)
            ::close(connection);
        connection = c;
        accepted++;
        return true;
    }

    // Reads what arrived; false when the server closed the connection.
    bool pump()
    {
        if(connection < 0)
            acceptone();
        if(connection < 0)
            return true;
        char buf[4096];
        for(;;)
        {
            ssize_t got = recv(connection, buf, sizeof(buf), MSG_DONTWAIT);
            if(got > 0)
            {
                received.append(buf, size_t(got));
                continue;
            }
            if(got == 0)
            {
                ::close(connection);
                connection = -1;
                return false;
            }
            return true;
        }
    }

    void send(const std::string &text)
    {
        if(connection >= 0)
            ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
    }

    void hangup()
    {
        if(connection >= 0)
            ::close(connection);
        connection = -1;
    }
};
