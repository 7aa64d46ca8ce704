// Raw info requests from python3's socket module, run beside the server frames of the test: each request's reply datagrams and the port they came from.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/childlife.h"
#include "tests/support/outsidetool.h"

// Sends every request in turn to host:port and collects the datagrams that
// come back until the line is quiet; one output line per datagram, "i port
// hex" with i the request's index.
const char *const INFOCLIENTSCRIPT =
    "import socket, sys, time\n"
    "host, port, quiet, first = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[5])\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.bind(('127.0.0.1', 0))\n"
    "lines = open(sys.argv[4]).read().split('\\n')\n"
    "for i, line in enumerate(l for l in lines if l):\n"
    "    data = b'' if line == '-' else bytes.fromhex(line)\n"
    "    s.sendto(data, (host, port))\n"
    "    s.settimeout(first)\n"
    "    while True:\n"
    "        try:\n"
    "            reply, source = s.recvfrom(70000)\n"
    "        except socket.timeout:\n"
    "            break\n"
    "        print(i, source[1], reply.hex(), flush=True)\n"
    "        s.settimeout(quiet)\n";

struct inforeply
{
    int request;
    int port;
    std::vector<uint8_t> bytes;
};

inline std::string tohex(const std::vector<uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for(uint8_t b : bytes)
    {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// Runs the script on the requests (empty ones too) while frame() keeps the
// server going; false when python could not be run.
inline bool askinfo(int port, const std::vector<std::vector<uint8_t>> &requests, const std::function<void()> &frame,
                    std::vector<inforeply> &replies, double quiet = 0.3, double firstwait = 3.0)
{
    scratchdir dir;
    const std::string script = dir.write("info.py", INFOCLIENTSCRIPT);
    std::string list;
    for(const std::vector<uint8_t> &r : requests)
        list += (r.empty() ? std::string("-") : tohex(r)) + "\n";
    const std::string input = dir.write("requests.txt", list);
    const std::string output = dir.file("replies.txt");
    // the child must not write out what the parent has buffered
    fflush(stdout);
    fflush(stderr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if(child < 0)
        return false;
    if(child == 0)
    {
        diewithparent(parent);
        FILE *out = freopen(output.c_str(), "w", stdout);
        (void)out;
        char quiettext[32], firsttext[32];
        snprintf(quiettext, sizeof(quiettext), "%g", quiet);
        snprintf(firsttext, sizeof(firsttext), "%g", firstwait);
        const std::string portText = std::to_string(port);
        execl("/usr/bin/python3", "python3", script.c_str(), "127.0.0.1", portText.c_str(), quiettext, input.c_str(),
              firsttext, (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    for(;;)
    {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if(done == child)
            break;
        if(done < 0)
            return false;
        frame();
    }
    if(!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    replies.clear();
    FILE *in = fopen(output.c_str(), "r");
    if(!in)
        return false;
    int index = 0, from = 0;
    static char hex[140001];
    while(fscanf(in, "%d %d %140000s", &index, &from, hex) == 3)
    {
        inforeply r = {index, from, {}};
        for(size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        {
            unsigned int byte = 0;
            sscanf(hex + i, "%2x", &byte);
            r.bytes.push_back(uint8_t(byte));
        }
        replies.push_back(r);
    }
    fclose(in);
    return true;
}
