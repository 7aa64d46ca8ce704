// Writers of small md2 and md3 files for the reader tests, alterations of the skeletal writer's files, and `assimp info` read back as counts and bounds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/outsidetool.h"

template<class T>
void appendbytes(std::string &out, const T &v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof(v));
}

inline void appendname(std::string &out, const std::string &name, size_t size)
{
    std::string n = name.substr(0, size);
    n.resize(size, '\0');
    out += n;
}

// ---- md2 ------------------------------------------------------------------------------------

// One corner of a GL command list.
struct md2corner
{
    float s, t;
    int32_t index;
};

struct md2file
{
    char magic[4] = {'I', 'D', 'P', '2'};
    int32_t version = 8;
    int32_t numvertices = 0;
    // per frame: scale, translate and the vertex records (x, y, z, normal index)
    struct frame
    {
        float scale[3] = {1, 1, 1};
        float translate[3] = {0, 0, 0};
        std::vector<std::array<uint8_t, 4>> verts;
    };
    std::vector<frame> frames;
    std::vector<int32_t> commands; // the GL command words, ended by the writer's 0
    // the triangle table other readers use: (vertex, vertex, vertex) with texture index 0
    std::vector<std::array<int16_t, 3>> triangles;
    int32_t commandcount = -1; // -1: the words written
    int32_t framecount = -1;   // -1: the frames written

    void addlist(const std::vector<md2corner> &corners, bool fan)
    {
        commands.push_back(fan ? -int32_t(corners.size()) : int32_t(corners.size()));
        for(const md2corner &c : corners)
        {
            int32_t s = 0, t = 0;
            memcpy(&s, &c.s, 4);
            memcpy(&t, &c.t, 4);
            commands.push_back(s);
            commands.push_back(t);
            commands.push_back(c.index);
        }
    }

    std::string bytes() const
    {
        std::vector<int32_t> words = commands;
        words.push_back(0);
        int32_t framesize = 40 + 4 * numvertices;
        int32_t ofsst = 68, ofstris = ofsst + 4, ofsframes = ofstris + 12 * int32_t(triangles.size());
        int32_t ofsgl = ofsframes + framesize * int32_t(frames.size());
        int32_t ofsend = ofsgl + 4 * int32_t(words.size());
        std::string out(magic, 4);
        const int32_t header[16] = {version, 8, 8, framesize, 0, numvertices, 1, int32_t(triangles.size()),
                                    commandcount >= 0 ? commandcount : int32_t(words.size()),
                                    framecount >= 0 ? framecount : int32_t(frames.size()), 68, ofsst, ofstris, ofsframes, ofsgl, ofsend};
        for(int32_t v : header)
            appendbytes(out, v);
        appendbytes(out, int32_t(0)); // one texture coordinate (0, 0)
        for(const std::array<int16_t, 3> &t : triangles)
        {
            const int16_t rec[6] = {t[0], t[1], t[2], 0, 0, 0};
            for(int16_t v : rec)
                appendbytes(out, v);
        }
        for(const frame &f : frames)
        {
            for(float v : f.scale)
                appendbytes(out, v);
            for(float v : f.translate)
                appendbytes(out, v);
            appendname(out, "frame", 16);
            for(int i = 0; i < numvertices; i++)
            {
                std::array<uint8_t, 4> r = i < int(f.verts.size()) ? f.verts[size_t(i)] : std::array<uint8_t, 4>{0, 0, 0, 0};
                out.append(reinterpret_cast<const char *>(r.data()), 4);
            }
        }
        for(int32_t w : words)
            appendbytes(out, w);
        return out;
    }
};

// ---- md3 ------------------------------------------------------------------------------------

struct md3file
{
    char magic[4] = {'I', 'D', 'P', '3'};
    int32_t version = 15;
    int32_t numframes = 1;
    struct surface
    {
        std::string name;
        std::vector<std::array<int32_t, 3>> tris;
        std::vector<std::array<float, 2>> tcs;
        std::vector<std::array<int16_t, 4>> verts; // numframes * vertex count: x, y, z, packed normal
    };
    std::vector<surface> surfaces;
    struct tag
    {
        std::string name;
        float origin[3] = {0, 0, 0};
        float axis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    };
    int32_t numtags = 0;
    std::vector<tag> tags; // numframes * numtags, frame by frame

    std::string bytes() const
    {
        std::string body;
        int32_t ofstags = 108;
        int32_t ofssurfaces = ofstags + 112 * int32_t(tags.size());
        std::string surfs;
        for(const surface &s : surfaces)
        {
            int32_t numverts = numframes ? int32_t(s.verts.size()) / numframes : 0;
            int32_t ofstris = 108, ofstc = ofstris + 12 * int32_t(s.tris.size()), ofsverts = ofstc + 8 * int32_t(s.tcs.size());
            int32_t ofsend = ofsverts + 8 * int32_t(s.verts.size());
            std::string rec("IDP3", 4);
            appendname(rec, s.name, 64);
            const int32_t fields[10] = {0, numframes, 0, numverts, int32_t(s.tris.size()), ofstris, ofstris, ofstc, ofsverts, ofsend};
            for(int32_t v : fields)
                appendbytes(rec, v);
            for(const std::array<int32_t, 3> &t : s.tris)
                for(int32_t v : t)
                    appendbytes(rec, v);
            for(const std::array<float, 2> &t : s.tcs)
                for(float v : t)
                    appendbytes(rec, v);
            for(const std::array<int16_t, 4> &v : s.verts)
                for(int16_t x : v)
                    appendbytes(rec, x);
            surfs += rec;
        }
        std::string out(magic, 4);
        appendbytes(out, version);
        appendname(out, "model", 64);
        const int32_t fields[9] = {0, numframes, numtags, int32_t(surfaces.size()), 0, 108, ofstags, ofssurfaces,
                                   ofssurfaces + int32_t(surfs.size())};
        for(int32_t v : fields)
            appendbytes(out, v);
        for(const tag &t : tags)
        {
            appendname(out, t.name, 64);
            for(float v : t.origin)
                appendbytes(out, v);
            for(float v : t.axis)
                appendbytes(out, v);
        }
        return out + surfs;
    }
};

// ---- skeletal files altered -----------------------------------------------------------------

// The iqm header's 32-bit field after the magic.
inline uint32_t iqmfield(const std::string &iqm, int field)
{
    uint32_t v = 0;
    memcpy(&v, iqm.data() + 16 + 4 * field, 4);
    return v;
}

inline void setiqmfield(std::string &iqm, int field, uint32_t value)
{
    memcpy(&iqm[16 + 4 * field], &value, 4);
}

// The writer's vertex arrays are position, texture coordinate, normal,
// blend indices and blend weights: a count of three leaves the blends out.
inline std::string iqmwithoutblendarrays(std::string iqm)
{
    setiqmfield(iqm, 7, 3);
    return iqm;
}

// Every blend weight 0: the weight bytes are the fifth array's data.
inline std::string iqmwithzeroweights(std::string iqm)
{
    const uint32_t arrays = iqmfield(iqm, 9), vertices = iqmfield(iqm, 8);
    uint32_t at = 0;
    memcpy(&at, iqm.data() + arrays + 20 * 4 + 16, 4);
    std::fill(iqm.begin() + at, iqm.begin() + at + 4 * vertices, '\0');
    return iqm;
}

// Poses that move no channel, so that the frames hold no values, and
// another frame count in the first animation record.
inline std::string iqmstill(std::string iqm, uint32_t count)
{
    const uint32_t poses = iqmfield(iqm, 16), numposes = iqmfield(iqm, 15), none = 0;
    for(uint32_t i = 0; i < numposes; i++)
        memcpy(&iqm[poses + 88 * i + 4], &none, 4);
    memcpy(&iqm[iqmfield(iqm, 18) + 8], &count, 4);
    return iqm;
}

// The md5 mesh with every vertex's weight count 0 (the last number of its line).
inline std::string md5meshwithoutweights(const std::string &md5mesh)
{
    std::istringstream in(md5mesh);
    std::string line, out;
    while(std::getline(in, line))
    {
        if(line.find("vert ") != std::string::npos)
            line = line.substr(0, line.find_last_of(' ')) + " 0";
        out += line + "\n";
    }
    return out;
}

// ---- assimp ----------------------------------------------------------------------------------

struct assimpcounts
{
    bool ok = false;
    long vertices = 0, faces = 0;
    float minimum[3] = {0, 0, 0}, maximum[3] = {0, 0, 0};
};

// The numbers after a label in assimp's output; false when the label is missing.
inline bool assimpnumbers(const std::string &out, const std::string &label, float *values, int count)
{
    size_t at = out.find(label);
    if(at == std::string::npos)
        return false;
    const char *c = out.c_str() + at + label.size();
    for(int i = 0; i < count; i++)
    {
        while(*c == ' ' || *c == '(' || *c == '\t')
            c++;
        char *end = nullptr;
        values[i] = strtof(c, &end);
        if(end == c)
            return false;
        c = end;
    }
    return true;
}

// What `assimp info` says of a file (ok false when it fails).
inline assimpcounts assimpinfo(const std::string &path)
{
    assimpcounts c;
    std::string out;
    if(!runcommand("assimp info " + shellquote(path) + " 2>&1", out))
        return c;
    float vertices = 0, faces = 0;
    if(!assimpnumbers(out, "Vertices:", &vertices, 1) || !assimpnumbers(out, "Faces:", &faces, 1))
        return c;
    c.vertices = long(vertices);
    c.faces = long(faces);
    assimpnumbers(out, "Minimum point", c.minimum, 3);
    assimpnumbers(out, "Maximum point", c.maximum, 3);
    c.ok = true;
    return c;
}
