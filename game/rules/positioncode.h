// The msg_position layout: writing a body's position and reading one back, shared by the game client and the server.
#pragma once

#include <cstdint>

#include "base/wirecode.h"

// A position message is the code 4, the client number, a state byte (motion
// state, life parity, move, strafe), flags saying which values need more
// bytes or follow at all, the feet position in 1/16 units (2 or 3 bytes each,
// sign-extended from 24 bits), the view direction and roll, the speed and its
// direction, and optionally the falling speed and direction. The server
// passes the bytes on unchanged; only the client places bodies from them.

enum
{
    POSFLAG_XHIGH = 0x01,
    POSFLAG_YHIGH = 0x02,
    POSFLAG_ZHIGH = 0x04,
    POSFLAG_SPEEDHIGH = 0x08,
    POSFLAG_FALLING = 0x10,
    POSFLAG_FALLHIGH = 0x20,
    POSFLAG_FALLDIR = 0x40,
    POSFLAG_GAMECLIP = 0x80
};

// What a body reports of itself.
struct positionsource
{
    int32_t clientnum = 0;
    int32_t lifesequence = 0;
    float origin[3] = {0, 0, 0}; // the eye point
    float eyelevel = 0;
    float velocity[3] = {0, 0, 0};
    float fallvelocity[3] = {0, 0, 0};
    float yaw = 0;
    float pitch = 0;
    float roll = 0;
    int8_t move = 0;
    int8_t strafe = 0;
    uint8_t motionstate = 0;
    bool feetingameclip = false;
};

// One position message read back (after its code).
struct positionupdate
{
    int32_t clientnum = 0;
    uint8_t statebyte = 0;
    int32_t flags = 0;
    int32_t feet16[3] = {0, 0, 0}; // feet position times 16
    float yaw = 0;
    float pitch = 0;
    float roll = 0;
    float velocity[3] = {0, 0, 0};
    int32_t speed = 0;        // the length of the velocity as sent
    float velocitypitch = 0;  // the pitch of its direction code
    float fallvelocity[3] = {0, 0, 0};

    int motionstate() const { return statebyte & 7; }
    int lifeparity() const { return (statebyte >> 3) & 1; }
    int move() const { return statebyte & 0x20 ? -1 : (statebyte >> 4) & 1; }
    int strafe() const { return statebyte & 0x80 ? -1 : (statebyte >> 6) & 1; }
};

// The 16-bit direction code of a yaw and pitch in degrees.
uint16_t directioncode(float yaw, float pitch);
// The yaw and pitch of a direction code (pitch 90 for codes past 179 x 360).
void decodedirection(uint16_t code, float &yaw, float &pitch);
// The yaw and pitch of a vector (yaw 0 along +y, positive towards -x).
void vectoryawpitch(const float *v, float &yaw, float &pitch);
// The unit vector of a yaw and pitch.
void yawpitchvector(float yaw, float pitch, float *dir);

// A coordinate in the sixteenths that shots, dropped flags and skulls carry
// as a full int, saturated at the ends of the int range: a body with no place
// yet (far away) or a client's extreme value must not overflow the conversion.
int32_t wiresixteenths(float coordinate);

// Appends one whole position message (code included) for the body.
void packposition(const positionsource &body, packetbuffer &p);
void packposition(const positionsource &body, dynarray<uint8_t> &d);
// Reads one position message after its code; the caller tests the buffer's
// over-read flag.
void readposition(bytebuffer &b, positionupdate &u);
// Whether the flags describe a layout the readers agree on: the falling
// speed's high byte and the falling direction come only with the falling
// part. A relay of any other flags would be parsed differently by clients.
bool positionflagsvalid(int32_t flags);
