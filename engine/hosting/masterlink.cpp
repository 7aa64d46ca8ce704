// The game server's link to the master server: one TCP connection carrying text lines both ways.
#include "engine/hosting/masterlink.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <sys/socket.h>

#include <enet/enet.h>

#include "base/dynarray.h"
#include "engine/hosting/mastersocket.h"
#include "engine/hosting/rulesseam.h"
#include "engine/hosting/serverhost.h"
#include "engine/script/console.h"

int32_t lastregistertime = 0;

// ---- state of the link (reset by closemaster) -----------------------------------------

static struct
{
    ENetSocket socket = ENET_SOCKET_NULL;
    dynarray<char> output;        // text not yet sent, and how much of it went
    int sent = 0;
    dynarray<char> input; // received bytes, and how many of them were handled
    int handled = 0;
    // realmillis of the last failed open, and whether there was one
    int32_t failedtime = 0;
    bool failed = false;
    // realmillis of the last open, and how many links in a row the master
    // dropped within MASTERRETRYDELAY of their opening
    int32_t openedtime = 0;
    int quickdrops = 0;
} masterconn;

int mastersockethandle()
{
    return masterconn.socket == ENET_SOCKET_NULL ? -1 : int(masterconn.socket);
}

const char *queuedmasteroutput()
{
    static dynarray<char> text;
    text.count = 0;
    if(masterconn.output.count > masterconn.sent)
        dynarrayput(text, masterconn.output.buf + masterconn.sent, masterconn.output.count - masterconn.sent);
    const char terminator = 0;
    dynarrayadd(text, terminator);
    return text.buf;
}

void closemaster()
{
    if(masterconn.socket != ENET_SOCKET_NULL)
        enet_socket_destroy(masterconn.socket);
    masterconn.socket = ENET_SOCKET_NULL;
    masterconn.output.count = 0;
    masterconn.sent = 0;
    masterconn.input.count = 0;
    masterconn.handled = 0;
    masterconn.failed = false;
    masterconn.quickdrops = 0;
    lastregistertime = 0;
}

// A link the master or the network ended. The next frame registers again at
// once; but a master that keeps dropping new links (one that closes after
// each reply) waits out the retry delay like one that refuses, instead of
// being connected to and registered with on every frame.
static void droplink()
{
    const bool quick = realmillis - masterconn.openedtime < MASTERRETRYDELAY;
    const int drops = quick ? masterconn.quickdrops + 1 : 0;
    closemaster();
    masterconn.quickdrops = drops;
    if(drops >= MASTERQUICKDROPS)
    {
        masterconn.failed = true;
        masterconn.failedtime = realmillis;
    }
}

// ---- opening ----------------------------------------------------------------------------

static ENetSocket openlink()
{
    if(!mastername[0])
        return ENET_SOCKET_NULL;
    if(masterconn.failed && realmillis - masterconn.failedtime < MASTERRETRYDELAY)
        return ENET_SOCKET_NULL;
    const int sock = openmastersocket();
    return sock < 0 ? ENET_SOCKET_NULL : ENetSocket(sock);
}

// ---- sending -------------------------------------------------------------------------

bool masterline(const char *text)
{
    if(masterconn.socket == ENET_SOCKET_NULL)
    {
        masterconn.socket = openlink();
        if(masterconn.socket == ENET_SOCKET_NULL)
        {
            // a refused or unresolved master is tried again later, not every frame
            if(!masterconn.failed)
                masterconn.failedtime = realmillis;
            masterconn.failed = true;
            return false;
        }
        masterconn.failed = false;
        masterconn.openedtime = realmillis;
    }
    dynarrayput(masterconn.output, text, int(strlen(text)));
    return true;
}

bool masterlinef(const char *format, ...)
{
    fixedtext text;
    va_list args;
    va_start(args, format);
    const int length = formattextva(text, format, args);
    va_end(args);
    // a line cut short would lose its newline and run into the next one
    if(length < 0 || length >= FIXEDTEXT_SIZE)
        return false;
    return masterline(text);
}

void flushmasteroutput()
{
    if(masterconn.socket == ENET_SOCKET_NULL || masterconn.output.count <= masterconn.sent)
        return;
    const ssize_t sent = send(masterconn.socket, masterconn.output.buf + masterconn.sent, size_t(masterconn.output.count - masterconn.sent),
                              MSG_DONTWAIT | MSG_NOSIGNAL);
    if(sent < 0)
    {
        if(errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            droplink();
        return;
    }
    masterconn.sent += int(sent);
    if(masterconn.sent >= masterconn.output.count)
    {
        masterconn.output.count = 0;
        masterconn.sent = 0;
    }
}

// ---- receiving -----------------------------------------------------------------------

static bool isblank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static void handlemasterline(char *line)
{
    int command = 0;
    while(line[command] && !isblank(line[command]))
        command++;
    const char *arguments = line + command;
    while(*arguments && isblank(*arguments))
        arguments++;
    if(command == 7 && !strncmp(line, "failreg", 7))
        consoleprinttype(CON_ERROR, "master server registration failed: %s", arguments);
    else if(command == 7 && !strncmp(line, "succreg", 7))
        consoleprint("master server registration succeeded");
    else
        readmasterline(line, command);
}

void readmasterinput()
{
    if(masterconn.socket == ENET_SOCKET_NULL)
        return;
    dynarray<char> &in = masterconn.input;
    if(in.capacity - in.count < 4096)
        dynarraygrow(in, in.count + 4096);
    const ssize_t got = recv(masterconn.socket, in.buf + in.count, size_t(in.capacity - in.count), MSG_DONTWAIT);
    if(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if(got <= 0)
    {
        droplink();
        return;
    }
    in.count += int(got);
    for(;;)
    {
        char *start = in.buf + masterconn.handled;
        char *end = (char *)memchr(start, '\n', size_t(in.count - masterconn.handled));
        if(!end)
            break;
        *end = 0;
        masterconn.handled = int(end + 1 - in.buf);
        handlemasterline(start);
        // a handler may close the link
        if(masterconn.socket == ENET_SOCKET_NULL)
            return;
    }
    if(masterconn.handled >= in.count)
    {
        in.count = 0;
        masterconn.handled = 0;
        return;
    }
    if(in.count - masterconn.handled > MAXMASTERLINE)
    {
        droplink();
        return;
    }
    // the incomplete line moves to the front, so the buffer holds one line at most
    if(masterconn.handled > 0)
    {
        memmove(in.buf, in.buf + masterconn.handled, size_t(in.count - masterconn.handled));
        in.count -= masterconn.handled;
        masterconn.handled = 0;
    }
}
