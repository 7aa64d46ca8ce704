// The md5 fuzz targets' other half: a mesh of n joints for a fuzzed animation, an animation of n joints for a fuzzed mesh.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

// The joint count of the text's first "numJoints" line; -1 without one.
inline int md5jointcount(const std::string &text)
{
    std::istringstream in(text);
    std::string line;
    while(std::getline(in, line))
    {
        int n = 0;
        if(sscanf(line.c_str(), " numJoints %d", &n) == 1)
            return n;
    }
    return -1;
}

// A chain of n joints one unit apart up z, each with a triangle around it
// whose first corner follows the joint, whose second is shared with the
// joint below and whose third has no weight at all (a vertex skinning
// must still place). Joints past 255 carry no weights: vertices name bones
// in 8 bits.
inline std::string md5chainmesh(int n)
{
    std::ostringstream o;
    o << "MD5Version 10\ncommandline \"\"\n\nnumJoints " << n << "\nnumMeshes 1\n\njoints {\n";
    for(int i = 0; i < n; i++)
        o << "\"joint " << i << "\" " << i - 1 << " ( 0 0 " << i << " ) ( 0 0 0 )\n";
    o << "}\n\nmesh {\n\tshader \"skin\"\n";
    const int weighted = n < 256 ? n : 256;
    o << "\tnumverts " << 3 * weighted << "\n";
    int w = 0;
    for(int i = 0; i < weighted; i++)
    {
        o << "\tvert " << 3 * i << " ( 0 0 ) " << w << " 1\n";
        o << "\tvert " << 3 * i + 1 << " ( 1 0 ) " << w + 1 << " " << (i ? 2 : 1) << "\n";
        o << "\tvert " << 3 * i + 2 << " ( 0 1 ) 0 0\n";
        w += i ? 3 : 2;
    }
    o << "\tnumtris " << weighted << "\n";
    for(int i = 0; i < weighted; i++)
        o << "\ttri " << i << " " << 3 * i << " " << 3 * i + 1 << " " << 3 * i + 2 << "\n";
    o << "\tnumweights " << w << "\n";
    w = 0;
    for(int i = 0; i < weighted; i++)
    {
        o << "\tweight " << w++ << " " << i << " 1 ( 0.5 0 0 )\n";
        o << "\tweight " << w++ << " " << i << " " << (i ? 0.5 : 1) << " ( 0 0.5 0 )\n";
        if(i)
            o << "\tweight " << w++ << " " << i - 1 << " 0.5 ( 0 0.5 1 )\n";
    }
    o << "}\n";
    return o.str();
}

// Three frames of n root joints each moving and turning a little more.
inline std::string md5sweepanim(int n)
{
    std::ostringstream o;
    o << "MD5Version 10\ncommandline \"\"\n\nnumFrames 3\nnumJoints " << n << "\nframeRate 24\nnumAnimatedComponents " << 6 * n
      << "\n\nhierarchy {\n";
    for(int i = 0; i < n; i++)
        o << "\"joint " << i << "\" -1 63 " << 6 * i << "\n";
    o << "}\n\nbaseframe {\n";
    for(int i = 0; i < n; i++)
        o << "( 0 0 " << i << " ) ( 0 0 0 )\n";
    o << "}\n\n";
    for(int f = 0; f < 3; f++)
    {
        o << "frame " << f << " {\n";
        for(int i = 0; i < n; i++)
            o << 0.25 * f << " 0 " << i << " " << 0.1 * f << " 0 0\n";
        o << "}\n\n";
    }
    return o.str();
}
