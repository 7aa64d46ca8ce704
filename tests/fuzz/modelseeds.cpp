// The model targets' seeds: files of the tests' own writers (md2 and md3 in C++, md5, smd and iqm by the python writer), shipped models, and the shapes of past faults.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/fuzzmd5.h"
#include "tests/support/modelfiles.h"
#include "tests/support/outsidetool.h"

namespace fs = std::filesystem;

namespace
{

fs::path seeddir;

void seed(const std::string &target, const std::string &name, const std::string &bytes)
{
    fs::create_directories(seeddir / target);
    writefilebytes((seeddir / target / name).string(), bytes);
}

// ---- md2 ------------------------------------------------------------------------------------

// n vertices at (i, 2i, 3i) with normal index i, moved along x by the frame.
md2file md2vertices(int n, int frames)
{
    md2file f;
    f.numvertices = n;
    for(int k = 0; k < frames; k++)
    {
        md2file::frame fr;
        fr.translate[0] = float(k);
        fr.scale[2] = 0.5f;
        for(int i = 0; i < n; i++)
            fr.verts.push_back({uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), uint8_t(i % 162)});
        f.frames.push_back(fr);
    }
    return f;
}

void md2seeds()
{
    md2file lists = md2vertices(6, 1);
    lists.addlist({{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {0.5f, 0.5f, 4}}, false);
    lists.addlist({{0, 0, 0}, {1, 0, 1}, {1, 1, 5}, {0, 1, 2}}, true);
    seed("md2", "strip-and-fan", lists.bytes());

    md2file frames = md2vertices(4, 3);
    frames.addlist({{0, 0, 0}, {1, 0, 1}, {1, 1, 2}, {0, 1, 3}}, true);
    // the same corner again with other texture coordinates: a second drawn vertex
    frames.addlist({{0.25f, 0.25f, 0}, {1, 0, 1}, {1, 1, 2}}, false);
    seed("md2", "three-frames", frames.bytes());
}

// ---- md3 ------------------------------------------------------------------------------------

// A quad of four corners at height z in every frame, lifted by the frame.
md3file::surface md3quad(const std::string &name, int frames, int16_t z)
{
    md3file::surface s;
    s.name = name;
    s.tris = {{0, 1, 2}, {0, 2, 3}};
    s.tcs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for(int f = 0; f < frames; f++)
    {
        const int16_t lift = int16_t(z + 16 * f);
        s.verts.push_back({-64, -64, lift, 0});
        s.verts.push_back({64, -64, lift, 64});
        s.verts.push_back({64, 64, lift, 0x4040});
        s.verts.push_back({-64, 64, lift, 0x70C0});
    }
    return s;
}

void md3seeds()
{
    md3file one;
    one.surfaces.push_back(md3quad("body", 1, 0));
    seed("md3", "quad", one.bytes());

    md3file tagged;
    tagged.numframes = 3;
    tagged.surfaces.push_back(md3quad("legs", 3, 0));
    tagged.surfaces.push_back(md3quad("torso", 3, 128));
    tagged.numtags = 2;
    for(int f = 0; f < 3; f++)
        for(const char *name : {"tag_torso", "tag_weapon"})
        {
            md3file::tag t;
            t.name = name;
            t.origin[0] = float(f);
            t.origin[1] = 2;
            t.origin[2] = 3;
            tagged.tags.push_back(t);
        }
    seed("md3", "two-surfaces-three-frames-tags", tagged.bytes());

    // surfaces of no vertices hold no frames, whatever frame count the file states
    md3file endless;
    endless.numframes = 0x7FFFFFFF;
    md3file::surface empty;
    empty.name = "nothing";
    endless.surfaces.push_back(empty);
    seed("md3", "empty-surface-endless-frames", endless.bytes());

    // the game's own models, written by tools/makemodeldata.py
    std::vector<fs::path> shipped;
    for(const fs::directory_entry &e : fs::recursive_directory_iterator(PROJECT_SOURCE_DIR "/packages/models"))
        if(e.is_regular_file() && e.path().extension() == ".md3")
            shipped.push_back(e.path());
    std::sort(shipped.begin(), shipped.end());
    for(const fs::path &p : shipped)
    {
        std::string name = fs::relative(p, PROJECT_SOURCE_DIR "/packages/models").string();
        std::replace(name.begin(), name.end(), '/', '-');
        seed("md3", "shipped-" + name, readfilebytes(p.string()));
    }
}

// ---- obj ------------------------------------------------------------------------------------

void objseeds()
{
    seed("obj", "square", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
    seed("obj", "groups-and-attributes",
         "# two meshes\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\nvt 0.25 0.75\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 1 0\n"
         "g body\nf 1/1/1 2/2/1 3/3/1 4/1/2\ng head\nf -4/-3/-2 -3/-2/-1 -2/-1/-1\nf 1//1 2//2 3//1\n");
    seed("obj", "fan-of-five", "o thing\ns 1\nv 0 0 0\nv 2 0 0\nv 3 1 0\nv 1 3 0\nv -1 1 0\nusemtl skin\nf 1 2 3 4 5\n");
    seed("obj", "corners-outside", "v 0 0 0\nv 1 0 0\nf 1 2 7\nf 0/0/0 1/9/9 2\nf 1/ 2/ 1/\n");
}

// ---- md5, smd and iqm -----------------------------------------------------------------------

// The python writer's tube of n joints, as each of its files.
struct skelset
{
    std::string md5mesh, md5anim, smd, smdanim, iqm;
};

skelset wormfiles(int joints)
{
    scratchdir dir;
    std::string out;
    const std::string command = "/usr/bin/python3 " + shellquote(PROJECT_SOURCE_DIR "/tools/skelfiles.py") + " worm:" + std::to_string(joints) +
                                " " + shellquote(dir.path.string()) + " worm 2>&1";
    if(!runcommand(command, out))
    {
        fprintf(stderr, "the skeletal writer failed: %s\n", out.c_str());
        abort();
    }
    skelset s;
    s.md5mesh = readfilebytes(dir.file("worm.md5mesh"));
    s.md5anim = readfilebytes(dir.file("worm_bend.md5anim"));
    s.smd = readfilebytes(dir.file("worm.smd"));
    s.smdanim = readfilebytes(dir.file("worm_bend.smd"));
    s.iqm = readfilebytes(dir.file("worm.iqm"));
    return s;
}

std::string replacedonce(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if(at == std::string::npos)
    {
        fprintf(stderr, "the writer's file has no \"%s\"\n", from.c_str());
        abort();
    }
    return text.replace(at, from.size(), to);
}

// The first animation record moved to first frame and frames long; the
// header's channels per frame and frame offset given, or kept when -1.
std::string iqmanimat(std::string iqm, uint32_t first, uint32_t frames, int64_t channels = -1, int64_t frameofs = -1)
{
    const uint32_t anim = iqmfield(iqm, 18);
    memcpy(&iqm[anim + 4], &first, 4);
    memcpy(&iqm[anim + 8], &frames, 4);
    if(channels >= 0)
        setiqmfield(iqm, 20, uint32_t(channels));
    if(frameofs >= 0)
        setiqmfield(iqm, 21, uint32_t(frameofs));
    return iqm;
}

// Animations whose frame data lie at and just past the end of what the file
// holds, and whose first frame, channels and offset are far beyond it: the
// reader's test of the frame data decides each.
void iqmframeseeds(const std::string &iqm)
{
    const uint32_t anim = iqmfield(iqm, 18);
    uint32_t frames = 0;
    memcpy(&frames, iqm.data() + anim + 8, 4);
    const uint32_t total = iqmfield(iqm, 19);
    seed("iqm", "worm3-anim-last-frame", iqmanimat(iqm, total - 1, 1));
    seed("iqm", "worm3-anim-one-frame-past", iqmanimat(iqm, total - frames + 1, frames));
    seed("iqm", "worm3-anim-first-frame-far", iqmanimat(iqm, 0xFFFFFFFF, frames));
    seed("iqm", "worm3-anim-channels-far", iqmanimat(iqm, 1, frames, 0xFFFFFFFF));
    seed("iqm", "worm3-anim-offset-at-end", iqmanimat(iqm, 0, frames, -1, iqm.size() - 2));
    // first frame times channels per frame past 2^64 once doubled
    seed("iqm", "worm3-anim-wrapping", iqmanimat(iqm, 1u << 31, frames, 0xFFFFFFFF, 0xFFFFFFFF));
}

void skeletalseeds()
{
    for(int joints : {2, 3, 6})
    {
        const skelset s = wormfiles(joints);
        const std::string stem = "worm" + std::to_string(joints);
        seed("md5mesh", stem, s.md5mesh);
        seed("md5anim", stem, s.md5anim);
        seed("smd", stem, s.smd);
        seed("smd", stem + "-animation", s.smdanim);
        seed("iqm", stem, s.iqm);
    }

    // vertices that no bone weighs: skinning must still place them
    const skelset s = wormfiles(3);
    seed("md5mesh", "worm3-no-weights", md5meshwithoutweights(s.md5mesh));
    seed("md5mesh", "chain-some-unweighted", md5chainmesh(4));
    seed("iqm", "worm3-no-blend-arrays", iqmwithoutblendarrays(s.iqm));
    seed("iqm", "worm3-zero-weights", iqmwithzeroweights(s.iqm));

    // frame counts and times far past what the files hold
    seed("md5anim", "worm3-stated-frames", replacedonce(s.md5anim, "numFrames 8", "numFrames 1000000"));
    // the bind pose reads time 0 only; as an animation the block reaches a far time
    seed("smd", "worm3-far-time", replacedonce(s.smd, "end\ntriangles", "time 500000\nend\ntriangles"));
    // poses that move no channel leave the frames without values
    seed("iqm", "worm3-still-frames", iqmstill(s.iqm, 1u << 19));
    iqmframeseeds(s.iqm);
}

} // namespace

void modelseeds(const fs::path &outdir)
{
    seeddir = outdir;
    md2seeds();
    md3seeds();
    objseeds();
    skeletalseeds();
}
