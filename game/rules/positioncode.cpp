// Writing and reading the msg_position layout.
#include "game/rules/positioncode.h"

#include <cmath>

#include "game/rules/protocol.h"

// Turns a body's motion into the compact byte layout of a position message and back. packposition
// scales, clamps and writes the values, with flags telling which optional bytes follow;
// readposition takes them in exactly the same order, so a change to one must be matched in the
// other. Directions shrink to whole degrees in a 16-bit code shared by view, velocity and fall, so
// a round trip loses fractions.
static const float RAD = float(M_PI) / 180.0f;

// The limits are those of a signed 24-bit number, the widest coordinate the message holds.
// Not-a-number fails the first comparison and becomes 0.
static int32_t truncated(float f)
{
    // positions beyond any world must not overflow the conversion
    if(!(f > -8388608.0f))
        return f != f ? 0 : -8388608;
    if(f > 8388607.0f)
        return 8388607;
    return int32_t(f);
}

// Fractions of a sixteenth are cut towards zero: 1.5 becomes 24.
int32_t wiresixteenths(float coordinate)
{
    const float f = coordinate * 16;
    if(!(f > -2147483648.0f))
        return f != f ? 0 : INT32_MIN;
    // 2^31 is the first float past the range
    if(f >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(f);
}

static int32_t lengthcapped(const float *v)
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The cap is what two bytes can hold; an infinite length gets it too.
    if(!(len < 65535.0f))
        return len != len ? 0 : 65535;
    return int32_t(len);
}

static int32_t anglecode(float angle)
{
    // Shifts -90..90 degrees to 0..180 and clamps whatever lies outside.
    int32_t code = truncated(angle + 90);
    return code < 0 ? 0 : code > 180 ? 180 : code;
}

uint16_t directioncode(float yaw, float pitch)
{
    // The remainder keeps the sign of the yaw, so -90 needs the 360 added to become 270.
    int32_t y = truncated(yaw) % 360;
    if(y < 0)
        y += 360;
    // Yaw 90 and pitch 0 give 90 + 90 * 360 = 32490. The largest code, 359 + 180 * 360 = 65159,
    // still fits 16 bits.
    return uint16_t(y + anglecode(pitch) * 360);
}

void decodedirection(uint16_t code, float &yaw, float &pitch)
{
    yaw = float(code % 360);
    int32_t p = code / 360;
    pitch = p > 179 ? 90.0f : float(p - 90);
}

void vectoryawpitch(const float *v, float &yaw, float &pitch)
{
    float len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    yaw = -atan2f(v[0], v[1]) / RAD;
    // A zero vector gets pitch 0, and the clamp below keeps a rounding error out of asinf's domain
    // limits.
    float s = len > 0 ? v[2] / len : 0;
    pitch = asinf(s < -1 ? -1 : s > 1 ? 1 : s) / RAD;
}

void yawpitchvector(float yaw, float pitch, float *dir)
{
    dir[0] = -sinf(yaw * RAD) * cosf(pitch * RAD);
    dir[1] = cosf(yaw * RAD) * cosf(pitch * RAD);
    dir[2] = sinf(pitch * RAD);
}

static void putbyte(dynarray<uint8_t> &d, int32_t v)
{
    const uint8_t b = uint8_t(v & 0xFF);
    dynarrayadd(d, b);
}

// Low byte first, as getcode16 expects.
static void putcode16(dynarray<uint8_t> &d, uint16_t v)
{
    putbyte(d, v);
    putbyte(d, v >> 8);
}

void packposition(const positionsource &body, dynarray<uint8_t> &d)
{
    encint(d, msg_position);
    encuint(d, body.clientnum);
    // -1 becomes the two bits 11
    putbyte(d, ((body.strafe & 3) << 6) | ((body.lifesequence & 1) << 3) | (body.motionstate & 7) | ((body.move & 3) << 4));
    // The height sent is that of the feet, so the eye level comes off first.
    int32_t pos16[3] = {truncated(body.origin[0] * 16), truncated(body.origin[1] * 16),
                        truncated((body.origin[2] - body.eyelevel) * 16)};
    int32_t speed = lengthcapped(body.velocity);
    int32_t fallspeed = lengthcapped(body.fallvelocity);
    int32_t flags = 0;
    for(int i = 0; i < 3; i++)
        if(pos16[i] < 0 || pos16[i] > 0xFFFF)
            flags |= POSFLAG_XHIGH << i;
    if(speed > 0xFF)
        flags |= POSFLAG_SPEEDHIGH;
    const float *fall = body.fallvelocity;
    // A fall slower than 1 unit is cut to 0 and left out altogether.
    if(fallspeed)
    {
        flags |= POSFLAG_FALLING;
        if(fallspeed > 0xFF)
            flags |= POSFLAG_FALLHIGH;
        // A fall straight down needs no direction, because the reader assumes it.
        if(fall[0] != 0 || fall[1] != 0 || fall[2] > 0)
            flags |= POSFLAG_FALLDIR;
    }
    if(body.feetingameclip)
        flags |= POSFLAG_GAMECLIP;
    encuint(d, flags);
    for(int i = 0; i < 3; i++)
    {
        putbyte(d, pos16[i]);
        putbyte(d, pos16[i] >> 8);
        if(flags & (POSFLAG_XHIGH << i))
            putbyte(d, pos16[i] >> 16);
    }
    putcode16(d, directioncode(body.yaw, body.pitch));
    putbyte(d, anglecode(body.roll));
    putbyte(d, speed);
    if(speed > 0xFF)
        putbyte(d, speed >> 8);
    float vyaw = 0;
    float vpitch = 0;
    vectoryawpitch(body.velocity, vyaw, vpitch);
    putcode16(d, directioncode(vyaw, vpitch));
    if(fallspeed)
    {
        putbyte(d, fallspeed);
        if(fallspeed > 0xFF)
            putbyte(d, fallspeed >> 8);
        if(flags & POSFLAG_FALLDIR)
        {
            float fyaw = 0;
            float fpitch = 0;
            vectoryawpitch(fall, fyaw, fpitch);
            putcode16(d, directioncode(fyaw, fpitch));
        }
    }
}

void packposition(const positionsource &body, packetbuffer &p)
{
    dynarray<uint8_t> d;
    packposition(body, d);
    putbytes(p, d.buf, d.count);
    dynarrayfree(d);
}

static int32_t getbyte(bytebuffer &b)
{
    return bufferget(b);
}

static uint16_t getcode16(bytebuffer &b)
{
    // The low byte is read in a statement of its own, since C++ does not fix the order of two
    // reads within one expression.
    int32_t lo = getbyte(b);
    return uint16_t(lo | (getbyte(b) << 8));
}

void readposition(bytebuffer &b, positionupdate &u)
{
    u.clientnum = decuint(b);
    u.statebyte = uint8_t(getbyte(b));
    u.flags = decuint(b);
    for(int i = 0; i < 3; i++)
    {
        // Two bytes alone stay positive; only a three-byte value can be negative.
        int32_t v = getbyte(b);
        v |= getbyte(b) << 8;
        if(u.flags & (POSFLAG_XHIGH << i))
        {
            v |= getbyte(b) << 16;
            // sign-extend the 24 bits
            if(v & 0x800000)
                v |= ~0xFFFFFF;
        }
        u.feet16[i] = v;
    }
    decodedirection(getcode16(b), u.yaw, u.pitch);
    int32_t roll = getbyte(b);
    u.roll = roll > 179 ? 90.0f : float(roll - 90);
    int32_t speed = getbyte(b);
    if(u.flags & POSFLAG_SPEEDHIGH)
        speed |= getbyte(b) << 8;
    u.speed = speed;
    float vyaw = 0;
    float vpitch = 0;
    decodedirection(getcode16(b), vyaw, vpitch);
    u.velocitypitch = vpitch;
    yawpitchvector(vyaw, vpitch, u.velocity);
    // The direction has unit length, so multiplying by the speed restores the velocity.
    for(float &c : u.velocity)
        c *= float(speed);
    u.fallvelocity[0] = u.fallvelocity[1] = u.fallvelocity[2] = 0;
    if(u.flags & POSFLAG_FALLING)
    {
        int32_t fallspeed = getbyte(b);
        if(u.flags & POSFLAG_FALLHIGH)
            fallspeed |= getbyte(b) << 8;
        if(u.flags & POSFLAG_FALLDIR)
        {
            float fyaw = 0;
            float fpitch = 0;
            decodedirection(getcode16(b), fyaw, fpitch);
            yawpitchvector(fyaw, fpitch, u.fallvelocity);
            for(float &c : u.fallvelocity)
                c *= float(fallspeed);
        }
        else
            u.fallvelocity[2] = -float(fallspeed);
    }
}

// Without the falling part, readposition never looks at the other two flags.
bool positionflagsvalid(int32_t flags)
{
    return (flags & POSFLAG_FALLING) || !(flags & (POSFLAG_FALLHIGH | POSFLAG_FALLDIR));
}
