// Fuzz target: model scripts, the commands of each format (with md5's smoothing angle) and the model commands on hostile arguments, run as a model's script over small models of every format the project writes; what loads is checked as drawing relies on and draws frame by frame.
#include <algorithm>
#include <string>
#include <vector>

#include "base/stream.h"
#include "engine/script/value.h"
#include "tests/fuzz/fuzzmd5.h"
#include "tests/fuzz/fuzzmodel.h"
#include "tests/fuzz/fuzzscript.h"
#include "tests/support/modelfiles.h"

// The input's first byte picks the format (md2, md3, obj, md5, smd); then
// come lines of a command's word and its arguments, separated by tabs. The
// word is a format command without the format's name ("load", "anim",
// "skin"...) or a model command ("mdlscale", "rdjoint"...); another word
// stands for one of them. Every argument is quoted, so the script runs
// exactly those commands with exactly those bytes. The model's files are
// written here: the script names them ("tris.md2", "fuzz.md5mesh"...).
static const char *const FORMATS[] = {"md2", "md3", "obj", "md5", "smd"};

static const char *const WORDS[] = {
    // every format
    "dir", "skin", "spec", "ambient", "glow", "glare", "alphatest", "alphablend", "cullface", "envmap", "bumpmap", "fullbright",
    "shader", "scroll", "noclip", "link",
    // vertex formats and skeletal ones
    "load", "pitch", "anim", "tag", "pitchtarget", "pitchcorrect", "animpart", "adjust",
    // the model commands
    "mdlcullface", "mdlcollide", "mdlellipsecollide", "mdlspec", "mdlambient", "mdlalphatest", "mdlalphablend", "mdlalphadepth",
    "mdldepthoffset", "mdlglow", "mdlglare", "mdlenvmap", "mdlfullbright", "mdlshader", "mdlspin", "mdlscale", "mdltrans",
    "mdlyaw", "mdlpitch", "mdlshadow", "mdlbb", "mdlextendbb", "mdlname", "rdvert", "rdeye", "rdtri", "rdjoint", "rdlimitdist",
    "rdlimitrot", "rdanimjoints"};
static const int NUMWORDS = int(sizeof(WORDS) / sizeof(WORDS[0]));

static bool modelcommand(const std::string &word)
{
    return !word.compare(0, 3, "mdl") || !word.compare(0, 2, "rd");
}

static std::string commandnamed(const std::string &format, const std::string &field)
{
    std::string word;
    for(const char *w : WORDS)
        if(field == w)
            word = w;
    if(word.empty())
    {
        uint32_t h = 0;
        for(char c : field)
            h = h * 31 + uint8_t(c);
        word = WORDS[h % uint32_t(NUMWORDS)];
    }
    return modelcommand(word) ? word : format + word;
}

// ---- the models' files ------------------------------------------------------------------

static std::string md2quad(int frames)
{
    md2file f;
    f.numvertices = 4;
    for(int k = 0; k < frames; k++)
    {
        md2file::frame fr;
        fr.translate[0] = float(k);
        for(int i = 0; i < 4; i++)
            fr.verts.push_back({uint8_t(16 * (i & 1)), uint8_t(8 * (i >> 1)), uint8_t(k), uint8_t(i * 40)});
        f.frames.push_back(fr);
    }
    f.addlist({{0, 0, 0}, {1, 0, 1}, {1, 1, 3}, {0, 1, 2}}, true);
    return f.bytes();
}

static std::string md3quads(int frames)
{
    md3file f;
    f.numframes = frames;
    for(const char *name : {"body", "head"})
    {
        md3file::surface s;
        s.name = name;
        s.tris = {{0, 1, 2}, {0, 2, 3}};
        s.tcs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for(int k = 0; k < frames; k++)
        {
            const int16_t z = int16_t(16 * k);
            s.verts.push_back({-64, -64, z, 0});
            s.verts.push_back({64, -64, z, 64});
            s.verts.push_back({64, 64, z, 0x4040});
            s.verts.push_back({-64, 64, z, 0x70C0});
        }
        f.surfaces.push_back(s);
    }
    f.numtags = 1;
    for(int k = 0; k < frames; k++)
    {
        md3file::tag t;
        t.name = "tag_head";
        t.origin[2] = float(k);
        f.tags.push_back(t);
    }
    return f.bytes();
}

static const char OBJFILE[] = "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 4\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                              "g body\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\ng head\nf 4/4/1 3/3/1 2/2/1\n";

static const char SMDMESH[] = "version 1\nnodes\n0 \"root\" -1\n1 \"neck\" 0\n2 \"head\" 1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\n"
                              "1 0 0 4 0 0 0\n2 0 0 8 0 0 0\nend\ntriangles\nskin\n0 0 0 0 0 0 1 0 0\n1 4 0 4 0 0 1 1 0\n"
                              "2 0 4 8 0 0 1 0 1 2 1 0.5 2 0.5\nskin\n1 0 0 4 1 0 0 0 0\n2 0 4 8 1 0 0 1 1\n0 4 4 0 1 0 0 1 0\nend\n";

static const char SMDANIM[] = "version 1\nnodes\n0 \"root\" -1\n1 \"neck\" 0\n2 \"head\" 1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\n"
                              "1 0 0 4 0 0 0\n2 0 0 8 0 0 0\ntime 1\n0 1 0 0 0 0 0.5\n1 0 0 4 0.5 0 0\n2 0 0 8 0 0.5 0\nend\n";

static void writemodelfiles(const std::string &dir)
{
    writefuzzmodelfile(dir, "tris.md2", md2quad(3));
    writefuzzmodelfile(dir, "tris.md3", md3quads(3));
    writefuzzmodelfile(dir, "fuzz.obj", OBJFILE);
    writefuzzmodelfile(dir, "fuzz.md5mesh", md5chainmesh(3));
    writefuzzmodelfile(dir, "fuzz.md5anim", md5sweepanim(3));
    writefuzzmodelfile(dir, "fuzz.smd", SMDMESH);
    writefuzzmodelfile(dir, "anim.smd", SMDANIM);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1)
        return 0;
    const std::string format = FORMATS[data[0] % 5];
    const std::string dir = freshfuzzmodeldir("fuzz");
    writemodelfiles(dir);
    const std::string script = fuzzscript(data + 1, size - 1, [&format](const std::string &field) { return commandnamed(format, field); });
    writefuzzmodelfile(dir, (format + ".cfg").c_str(), script);
    fuzzmodel("fuzz");
    return 0;
}
