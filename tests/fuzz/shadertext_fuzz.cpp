// Fuzz target: shader texts with their pragmas, as a map's configuration can define them, through the generated fog, uniform, attribute and fog-emulation code and the water, shadow-map, dynamic-light and override variants, and the fixed-function combiner formulas; the same texts make the same code twice, every variant belongs to its base, and a formula sets only what GL takes.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/glcaps.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"
#include "engine/shader/shadervariants.h"
#include "engine/shader/texunits.h"
#include "tests/fuzz/fuzzcheck.h"

extern int32_t emulatefog, reserveshadowmaptc, reservedynlighttc, minimizedynlighttcusage, smoothshadowmappeel;
extern void(APIENTRY *glTexEnvi_)(GLenum, GLenum, GLint);

// The input's first byte: GLSL (bit 0) or assembly, the texture
// coordinate sets (bits 1-3), the variant row (bits 4-6) and fog emulation
// (bit 7); then the vertex text, the fragment text and the colour and alpha
// formulas of a texture unit, separated by zero bytes. The generators run
// as on the fixed-function path's definitions: variants are recorded, not
// compiled, so their texts stay to be read.
static std::vector<std::string> fields(const uint8_t *data, size_t size)
{
    std::vector<std::string> out(1);
    for(size_t i = 0; i < size; i++)
        if(!data[i])
            out.emplace_back();
        else
            out.back() += char(data[i]);
    while(out.size() < 4)
        out.emplace_back();
    return out;
}

// Everything a base shader made, variants of variants too.
static void collect(shaderrecord *s, std::vector<shaderrecord *> &all)
{
    all.push_back(s);
    for(dynarray<shaderrecord *> &row : s->variants)
        for(shaderrecord *v : row)
            collect(v, all);
}

static std::string describe(shaderrecord *s)
{
    std::vector<shaderrecord *> all;
    collect(s, all);
    std::string out;
    for(shaderrecord *v : all)
        out += std::string(v->name) + "\n" + (v->vertextext ? v->vertextext : "-") + "\n" + (v->fragmenttext ? v->fragmenttext : "-") + "\n";
    for(const uniformblockentry &u : s->uniformblocks)
        out += std::string("uniform ") + (u.name ? u.name : "") + " " + (u.block ? u.block : "-") + " " + std::to_string(u.binding) + " " +
               std::to_string(u.stride) + " " + std::to_string(u.offset) + " " + std::to_string(u.size) + "\n";
    for(const shaderattrib &a : s->attribs)
        out += std::string("attrib ") + (a.name ? a.name : "") + " " + std::to_string(a.location) + "\n";
    return out;
}

static std::string variantproblem(shaderrecord *base)
{
    std::vector<shaderrecord *> all;
    collect(base, all);
    std::set<shaderrecord *> seen;
    for(shaderrecord *v : all)
    {
        if(!seen.insert(v).second)
            return std::string("a variant is listed twice: ") + v->name;
        if(v != base && !v->variantof)
            return std::string("a variant belongs to no base: ") + v->name;
        if(lookupshader(v->name) != v)
            return std::string("a variant is not in the table under its name: ") + v->name;
    }
    return "";
}

static std::string definitions(const std::string &vs, const std::string &ps, uint8_t flags)
{
    const bool glsl = flags & 1;
    shaderrecord *s = makeshaderrecord("fuzz");
    s->type = glsl ? SHADER_GLSL : 0;
    gentext v, p;
    gentextset(v, vs.c_str());
    gentextset(p, ps.c_str());
    if(glsl)
        expandglsltexts(v, p, s, true);
    else
    {
        int texcoord = 0;
        char component = 'x';
        if(freetexcoordcomponent(vs.c_str(), texcoord, component))
            movefogcoord(v, p, texcoord, component);
    }
    std::string out = std::string(gentextstr(v)) + "\n" + gentextstr(p) + "\n" + std::to_string(usedtexcoords(vs.c_str())) + "\n";
    readuniformpragmas(s, gentextstr(v));
    readattribpragmas(s, gentextstr(v));
    generatebasevariants(s, gentextstr(v), gentextstr(p));
    const int row = (flags >> 4) & 7;
    makeoverridevariant(s, "fuzz", row, gentextstr(v), gentextstr(p));
    gentextfree(v);
    gentextfree(p);
    FUZZCHECKTEXT(variantproblem(s));
    out += describe(s);
    std::vector<shaderrecord *> all;
    collect(s, all);
    for(size_t i = all.size(); i-- > 0;)
        removeshaderrecord(all[i]);
    return out;
}

// What a formula sends, as (name, value) pairs.
static std::vector<std::pair<GLenum, GLint>> sent;

static void APIENTRY recordenv(GLenum, GLenum name, GLint value)
{
    sent.push_back({name, value});
}

static std::string formulaproblem()
{
    static const std::set<GLint> sources = {GL_TEXTURE, GL_PREVIOUS, GL_PRIMARY_COLOR, GL_CONSTANT, GL_ZERO};
    for(const auto &s : sent)
    {
        switch(s.first)
        {
            case GL_RGB_SCALE:
            case GL_ALPHA_SCALE:
                if(s.second != 1 && s.second != 2 && s.second != 4)
                    return "a scale GL does not take: " + std::to_string(s.second);
                break;
            case GL_SOURCE0_RGB:
            case GL_SOURCE1_RGB:
            case GL_SOURCE2_RGB:
            case GL_SOURCE0_ALPHA:
            case GL_SOURCE1_ALPHA:
            case GL_SOURCE2_ALPHA:
                if(!sources.count(s.second) && (s.second < GLint(GL_TEXTURE0) || s.second > GLint(GL_TEXTURE0 + 9)))
                    return "a source GL does not know: " + std::to_string(s.second);
                break;
            default: break;
        }
    }
    return "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if(size < 1)
        return 0;
    const uint8_t flags = data[0];
    renderpath = 0;
    maxtexcoords = 1 + ((flags >> 1) & 7);
    maxvaryings = 64;
    reserveshadowmaptc = reservedynlighttc = minimizedynlighttcusage = smoothshadowmappeel = 0;
    emulatefog = flags >> 7;
    glcaps.hasfbo = true;
    const std::vector<std::string> f = fields(data + 1, size - 1);

    const std::string first = definitions(f[0], f[1], flags);
    FUZZCHECK(definitions(f[0], f[1], flags) == first);
    FUZZCHECK(!lookupshader("fuzz"));

    // the combiner formulas on a unit of the fixed-function path
    maxtmus = 4;
    glTexEnvi_ = recordenv;
    resettexunits();
    sent.clear();
    combinetexunit(0, f[2].c_str(), f[3].c_str());
    FUZZCHECKTEXT(formulaproblem());
    sent.clear();
    combinetexunit(1, f[2].c_str(), nullptr);
    combinetexunit(1, nullptr, f[3].c_str());
    FUZZCHECKTEXT(formulaproblem());
    return 0;
}
