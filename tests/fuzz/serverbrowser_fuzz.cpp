// Fuzz target: the server browser's ping replies (UDP from two servers on 127.0.0.1) and the master server's list (TCP); no stranger joins the list, what a reply sets is what it holds, a cleaned map name holds no white space, and "servers.cfg" written after a list runs back to the same list, adding servers only.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>

#include "base/paths.h"
#include "base/wirecode.h"
#include "engine/core/clock.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/runscript.h"
#include "engine/shell/serverbrowser.h"
#include "tests/fuzz/fuzzcheck.h"
#include "tests/support/fakemaster.h"
#include "tests/support/outsidetool.h"
#include "tests/support/scriptrun.h"

extern int32_t maxservpings, servpingrate, servpingdecay, autosortservers, searchlan;

// The input is a mode byte: 'p' a ping reply from the first server (the
// next byte odd: the reply starts with the time of the ping it answers, as
// servers echo it), anything else a master list.

static const int PINGBUFFER = 5000;

struct responder
{
    int sock = -1;
    int port = 0;
    serverentry *entry = nullptr;
};
static responder servera, serverb;
static fakemaster master;

// The master's settings, registered here when the hosting code does not.
static char *fuzzmastername = nullptr;
static int32_t fuzzmasterport = 28787;

static void openresponder(responder &r)
{
    r.sock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if(r.sock < 0 || bind(r.sock, (sockaddr *)&a, sizeof(a)) < 0 || getsockname(r.sock, (sockaddr *)&a, &len) < 0)
        abort();
    r.port = ntohs(a.sin_port);
    // the game port is one below the info port the browser pings
    addserverentry("127.0.0.1", r.port - 1, nullptr, true);
}

static serverentry *entryof(const responder &r)
{
    for(serverentry *s : servers)
        if(s->port == r.port - 1 && !strcmp(s->name, "127.0.0.1"))
            return s;
    return nullptr;
}

// Pings waiting on the responder, read and dropped; the last one's bytes
// and sender when wait allows one to arrive.
static std::string takeping(responder &r, int wait, sockaddr_in &from)
{
    std::string last;
    for(;;)
    {
        pollfd p = {r.sock, POLLIN, 0};
        if(poll(&p, 1, last.empty() ? wait : 0) != 1)
            return last;
        char buf[PINGBUFFER];
        socklen_t len = sizeof(from);
        const ssize_t got = recvfrom(r.sock, buf, sizeof(buf), 0, (sockaddr *)&from, &len);
        if(got < 0)
            return last;
        last.assign(buf, size_t(got));
    }
}

static void setup()
{
    fuzzhome();
    if(enet_initialize() != 0 || !master.open())
        abort();
    if(!findident("mastername"))
        fuzzmastername = registerstringvar("mastername", "", &fuzzmastername, nullptr, 0);
    if(!findident("masterport"))
        fuzzmasterport = registerintvar("masterport", 1, 28787, 65535, &fuzzmasterport, nullptr, 0);
    runscripttext(("mastername 127.0.0.1; masterport " + std::to_string(master.port)).c_str());
    autosortservers = 0;
    searchlan = 0;
    maxservpings = 0;
    servpingrate = 60000;
    openresponder(servera);
    openresponder(serverb);
    // both looked up before any input (a dotted address: at once)
    for(int tries = 0; tries < 10000; tries++)
    {
        realmillis++;
        refreshservers();
        if(entryof(servera)->lookup == 2 && entryof(serverb)->lookup == 2)
            break;
        usleep(1000);
    }
    servera.entry = entryof(servera);
    serverb.entry = entryof(serverb);
    if(servera.entry->lookup != 2 || serverb.entry->lookup != 2)
        abort();
    servpingrate = 1000;
}

static std::string decodeproblem(const std::string &reply, const serverentry &s)
{
    std::vector<uint8_t> bytes(reply.begin(), reply.end());
    bytebuffer b = makebufferview(bytes.data(), int(bytes.size()));
    decint(b);
    const int32_t players = decint(b), n = decint(b);
    std::vector<int32_t> attributes;
    for(int i = 0; i < n; i++)
    {
        const int32_t a = decint(b);
        if(b.overread())
            break;
        attributes.push_back(a);
    }
    if(s.players != players)
        return "players " + std::to_string(s.players) + " for " + std::to_string(players);
    if(std::vector<int32_t>(s.attributes.buf, s.attributes.buf + s.attributes.count) != attributes)
        return "attributes other than the reply's";
    for(const char *c = s.map; *c; c++)
        if(*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r')
            return "a map name with white space";
    if(strlen(s.map) >= FIXEDTEXT_SIZE || strlen(s.description) >= FIXEDTEXT_SIZE)
        return "a text past its room";
    if(s.ping != SERVER_WAITING && (s.ping < 0 || s.ping > servpingdecay))
        return "a ping of " + std::to_string(s.ping);
    if((s.ping == SERVER_WAITING) != (serverstatustext(s) != nullptr))
        return "a status text that does not match the ping";
    return "";
}

static void pingreply(const uint8_t *data, size_t size)
{
    static int32_t marker = 1000000;
    marker++;
    sockaddr_in froma = {}, fromb = {};
    takeping(servera, 0, froma);
    takeping(serverb, 0, fromb);
    // a clock past the refresh gap pings both
    realmillis += 2000;
    refreshservers();
    const std::string pinga = takeping(servera, 10000, froma), pingb = takeping(serverb, 10000, fromb);
    FUZZCHECK(!pinga.empty() && !pingb.empty());
    std::string reply = (size > 1 && (data[1] & 1) ? pinga : "") + std::string((const char *)data + (size > 1 ? 2 : size), size - (size > 1 ? 2 : size));
    if(reply.size() > size_t(PINGBUFFER))
        reply.resize(PINGBUFFER);
    const int32_t playersbefore = servera.entry->players, attributesbefore = servera.entry->attributes.count;
    FUZZCHECK(sendto(servera.sock, reply.data(), reply.size(), 0, (const sockaddr *)&froma, sizeof(froma)) == ssize_t(reply.size()));
    // the other server's answer after it tells when the first was read
    dynarray<uint8_t> after;
    dynarrayput(after, (const uint8_t *)pingb.data(), int(pingb.size()));
    encint(after, marker);
    encint(after, 0);
    encstring("", after);
    encstring("", after);
    FUZZCHECK(sendto(serverb.sock, after.buf, size_t(after.count), 0, (const sockaddr *)&fromb, sizeof(fromb)) == ssize_t(after.count));
    dynarrayfree(after);
    for(int tries = 0; serverb.entry->players != marker && tries < 100000; tries++)
    {
        realmillis++;
        refreshservers();
        if(serverb.entry->players != marker)
            usleep(100);
    }
    FUZZCHECK(serverb.entry->players == marker);
    FUZZCHECK(servers.count == 2);
    // an empty datagram is no reply: the entry keeps what it had
    if(reply.empty())
        FUZZCHECK(servera.entry->players == playersbefore && servera.entry->attributes.count == attributesbefore);
    else
        FUZZCHECKTEXT(decodeproblem(reply, *servera.entry));
}

// Name, port, password and keep of every entry.
static std::string listtext()
{
    std::string out;
    for(const serverentry *s : servers)
        out += std::string(s->name) + "\n" + std::to_string(s->port) + "\n" + (s->password ? s->password : "") + "\n" + (s->keep ? "k" : "-") + "\n";
    return out;
}

static bool anyerror()
{
    for(const consoleline &l : consolelines)
        if(l.type == CON_ERROR)
            return true;
    return false;
}

static void masterlist(const uint8_t *data, size_t size)
{
    // the browser's refresh after the list does nothing at this clock, so
    // the names of the list are never looked up
    realmillis += 2000;
    refreshservers();
    const std::string text((const char *)data + 1, size - 1);
    std::thread answer([&] {
        pollfd p = {master.listener, POLLIN, 0};
        if(poll(&p, 1, 10000) != 1 || !master.acceptone())
            return;
        while(master.received.find('\n') == std::string::npos && master.connection >= 0)
        {
            pollfd c = {master.connection, POLLIN, 0};
            if(poll(&c, 1, 10000) != 1 || !master.pump())
                break;
        }
        master.received.clear();
        for(size_t at = 0; at < text.size() && master.connection >= 0;)
        {
            pollfd c = {master.connection, POLLOUT, 0};
            if(poll(&c, 1, 10000) != 1)
                break;
            const ssize_t sent = send(master.connection, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if(sent <= 0)
                break;
            at += size_t(sent);
        }
        if(master.connection >= 0)
            close(master.connection);
        master.connection = -1;
    });
    updatefrommaster();
    answer.join();

    FUZZCHECK(servers.count >= 2 && servers[0] == servera.entry && servers[1] == serverb.entry);
    FUZZCHECK(servera.entry->host && servera.entry->keep && serverb.entry->host && serverb.entry->keep);
    for(int i = 0; i < servers.count; i++)
    {
        FUZZCHECK(servers[i]->name[0] && servers[i]->port > 0);
        for(int j = 0; j < i; j++)
            FUZZCHECK(servers[i]->port != servers[j]->port || strcmp(servers[i]->name, servers[j]->name));
    }

    // the file written runs back to the same list and writes the same again
    const std::string before = listtext();
    writeservers();
    const std::string file = fuzzhome() + "/servers.cfg";
    const std::string first = readfilebytes(file);
    clearserverlist(false);
    clearconsole();
    FUZZCHECK(runcfgfile("servers.cfg", true));
    FUZZCHECK(!anyerror());
    FUZZCHECK(listtext() == before);
    writeservers();
    FUZZCHECK(readfilebytes(file) == first);

    clearserverlist(false);
    for(responder *r : {&servera, &serverb})
    {
        memfree(r->entry->password);
        r->entry->password = nullptr;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (setup(), true);
    (void)ready;
    if(!size)
        return 0;
    if(data[0] == 'p')
        pingreply(data, size);
    else
        masterlist(data, size);
    return 0;
}
