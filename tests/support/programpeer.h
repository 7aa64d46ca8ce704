// A libenet client of the server program run as its own process on 127.0.0.1: it joins by name as the game client does and keeps every packet that arrives, with its channel.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include <enet/enet.h>

#include "game/rules/protocol.h"
#include "tests/support/loopbackhost.h"
#include "tests/support/wirebytes.h"

struct programpacket
{
    int channel;
    std::vector<uint8_t> bytes;
};

struct programpeer
{
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    std::vector<programpacket> received;
    int number = -1;      // the client number the server's msg_serverinfo gave
    bool dropped = false; // the server disconnected it
    uint32_t dropreason = 0; // the reason it gave

    programpeer() = default;
    programpeer(const programpeer &) = delete;
    programpeer &operator=(const programpeer &) = delete;
    ~programpeer()
    {
        if(peer)
        {
            // leaves at once, so the server counts one player fewer for votes
            enet_peer_disconnect_now(peer, 0);
            enet_host_flush(host);
        }
        if(host)
            enet_host_destroy(host);
    }

    // Connects to the server on the port (from the loopback address, or any
    // when null) and joins by name once its msg_serverinfo came; true when
    // its welcome (msg_joined) arrived.
    bool join(int port, const char *name, const char *from = nullptr)
    {
        peer = connectloopback(host, port, from);
        if(!peer)
            return false;
        // the test's side waits a minute for the server before it gives up
        // on the link, so a machine too busy to run the server for a few
        // seconds does not drop it; the server keeps its own patience
        enet_peer_timeout(peer, 0, 60000, 120000);
        if(!waitforcode(msg_serverinfo))
            return false;
        for(const programpacket &p : received)
            if(p.bytes.size() > 1 && p.bytes[0] == msg_serverinfo)
            {
                number = p.bytes[1];
                break;
            }
        send(1, wire().i(msg_connect).s(name).i(1).s("").s("").s("").bytes);
        return waitforcode(msg_joined);
    }

    void send(int channel, const std::vector<uint8_t> &bytes)
    {
        enet_peer_send(peer, uint8_t(channel), enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host);
    }

    // Services the connection until done holds. Without a count of rounds
    // the bound is a deadline that only ends a test whose server went
    // silent, also on a machine so busy that its answers take many seconds;
    // a test that lets time pass on purpose gives the rounds (at most rounds
    // x 25 ms). False at once when the server drops it.
    template<class F>
    bool waituntil(F done, int rounds = -1)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        for(int round = 0; (rounds < 0 ? std::chrono::steady_clock::now() < until : round < rounds) && !done(); round++)
        {
            ENetEvent event;
            if(enet_host_service(host, &event, 25) <= 0)
                continue;
            if(event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                received.push_back({event.channelID, std::vector<uint8_t>(event.packet->data, event.packet->data + event.packet->dataLength)});
                enet_packet_destroy(event.packet);
            }
            else if(event.type == ENET_EVENT_TYPE_DISCONNECT)
            {
                dropped = true;
                dropreason = event.data;
                return false;
            }
        }
        return done();
    }

    // Whether a packet starts with the message code.
    bool hascode(int code) const
    {
        for(const programpacket &p : received)
            if(!p.bytes.empty() && p.bytes[0] == code)
                return true;
        return false;
    }

    bool waitforcode(int code, int rounds = -1)
    {
        return waituntil([&] { return hascode(code); }, rounds);
    }

    // Whether a packet on the channel (-1: any) holds the bytes in a row.
    bool holds(int channel, const std::vector<uint8_t> &bytes) const
    {
        for(const programpacket &p : received)
            if((channel < 0 || p.channel == channel) && std::search(p.bytes.begin(), p.bytes.end(), bytes.begin(), bytes.end()) != p.bytes.end())
                return true;
        return false;
    }
};
