// The shader source pragmas: fog, parameter, uniform and attribute code for GLSL, and the generated water, shadow-map, dynamic-light and override variants.
#include "engine/shader/shadervariants.h"

#include <GL/gl.h>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/fixedtext.h"
#include "engine/shader/shader.h"
#include "engine/core/glcaps.h"
#include "engine/core/glfuncs.h"
#include "engine/shader/shadercaps.h"

extern int32_t reserveshadowmaptc, reservedynlighttc, minimizedynlighttcusage;

static const char FOGPRAGMA[] = "#pragma VOSK2_fog";
static const char UNIFORMPRAGMA[] = "#pragma VOSK2_uniform";
static const char ATTRIBPRAGMA[] = "#pragma VOSK2_attrib";
static const char WATERPRAGMA[] = "#pragma VOSK2_water";
static const char SHADOWMAPPRAGMA[] = "#pragma VOSK2_shadowmap";
static const char DYNLIGHTPRAGMA[] = "#pragma VOSK2_dynlight";
static const char VARIANTPRAGMA[] = "#pragma VOSK2_variant";

// Longest name read from a pragma line.
enum
{
    MAXPRAGMANAME = 100
};

// ---- growable text ---------------------------------------------------------------

void gentextset(gentext &t, const char *text)
{
    // The count held in buf includes the terminating zero, so "ab" has a count of 3. A null text
    // is stored as "", which still leaves one terminator in the buffer.
    dynarrayshrink(t.buf, 0);
    dynarrayput(t.buf, text ? text : "", int(strlen(text ? text : "")) + 1);
}

void gentextfree(gentext &t)
{
    dynarrayfree(t.buf);
}

const char *gentextstr(const gentext &t)
{
    // A text that was never set has no buffer contents at all, so a literal stands in and callers
    // can pass the result straight to the string functions.
    return t.buf.count ? t.buf.buf : "";
}

int gentextlength(const gentext &t)
{
    return t.buf.count ? t.buf.count - 1 : 0;
}

static void gentextappend(gentext &t, const char *text, int n)
{
    // The old terminator is dropped before the new bytes go in and a fresh one is added last:
    // appending "c" to "ab" takes the count from 3 to 2, then 3, then 4. An n of 0 still leaves a
    // terminated text.
    if(t.buf.count)
        t.buf.count--;
    if(n > 0)
        dynarrayput(t.buf, text, n);
    dynarrayadd(t.buf, '\0');
}

static void gentextappend(gentext &t, const char *text)
{
    gentextappend(t, text, int(strlen(text)));
}

static void gentextappendf(gentext &t, const char *format, ...) PRINTF_FORMAT(2, 3);
static void gentextappendf(gentext &t, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so the second pass needs its own copy of the list.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if(n > 0)
    {
        if(t.buf.count)
            t.buf.count--;
        // The measured length excludes the terminator, hence n + 1. The count is raised by hand
        // afterwards, once vsnprintf has filled the reserved room.
        bufferview<char> room = dynarrayreserve(t.buf, n + 1);
        vsnprintf(room.buf, size_t(n) + 1, format, again);
        t.buf.count += n + 1;
    }
    va_end(again);
}

// The text with insert placed at byte offset at.
static void gentextinsert(gentext &t, int at, const char *insert)
{
    // The result is built in a separate text because the source pointer refers to t's own buffer,
    // which may only be freed after the last copy. Pointers into the old buffer are dead after the
    // call.
    gentext out;
    const char *text = gentextstr(t);
    gentextappend(out, text, at);
    gentextappend(out, insert);
    gentextappend(out, text + at);
    gentextfree(t);
    t = out;
}

// Replaces n bytes at offset at by the text.
static void gentextreplace(gentext &t, int at, int n, const char *with)
{
    // As with inserting, t's old buffer is freed here, so callers must search the text again
    // instead of keeping pointers into it.
    gentext out;
    const char *text = gentextstr(t);
    gentextappend(out, text, at);
    gentextappend(out, with);
    gentextappend(out, text + at + n);
    gentextfree(t);
    t = out;
}

// ---- finding things in source texts ------------------------------------------------------

static bool isblankchar(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

static bool isinlineblank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Where GLSL declarations go: the start of the line (or statement) that
// holds the first "main"; -1 without "main".
static int insertionpoint(const char *text)
{
    // In "varying float a; void main()" the walk back stops just after the semicolon, so a
    // declaration lands between the two statements. With main at the start of a line it lands at
    // that line's first character.
    const char *main = strstr(text, "main");
    if(!main)
        return -1;
    const char *at = main;
    while(at > text && at[-1] != '\n' && at[-1] != '\r' && at[-1] != ';')
        at--;
    return int(at - text);
}

// Just past the line feed ending the line that holds at, or the text's end.
static int lineend(const char *text, const char *at)
{
    const char *feed = strchr(at, '\n');
    return feed ? int(feed - text) + 1 : int(strlen(text));
}

// The pragma's own line, so that reading its arguments never runs into the
// next line.
static void pragmaline(const char *at, gentext &line)
{
    size_t n = strcspn(at, "\r\n");
    gentextset(line, "");
    gentextappend(line, at, int(n));
}

// Appends text[0..end); a generated line that follows a pragma on the last
// line of a text starts on a line of its own.
static void appendupto(gentext &out, const char *text, int from, int end)
{
    gentextappend(out, text + from, end - from);
    if(end > 0 && text[end - 1] != '\n')
        gentextappend(out, "\n");
}

// Reads "<pragma> %100s" from the pragma's line; false without a name.
static bool readpragmaname(const char *at, const char *pragma, char *name)
{
    gentext line;
    pragmaline(at, line);
    fixedtext format;
    formattext(format, "%s %%%ds", pragma, int(MAXPRAGMANAME));
    bool ok = sscanf(gentextstr(line), format, name) == 1;
    gentextfree(line);
    return ok;
}

// ---- fog -------------------------------------------------------------------------------

// The rest of the vertex pragma's line after its word.
static void fogcoordexpression(const char *vs, gentext &expr)
{
    gentextset(expr, "");
    const char *at = strstr(vs, FOGPRAGMA);
    if(at)
    {
        at += sizeof(FOGPRAGMA) - 1;
        while(*at && !isblankchar(*at))
            at++;
        while(isinlineblank(*at))
            at++;
        gentextappend(expr, at, int(strcspn(at, "\r\n")));
    }
    if(!gentextlength(expr))
        gentextset(expr, "gl_Vertex");
}

static void fogcolorexpression(const char *ps, gentext &expr, bool &rgba)
{
    gentextset(expr, "");
    rgba = false;
    const char *at = strstr(ps, FOGPRAGMA);
    if(at)
    {
        at += sizeof(FOGPRAGMA) - 1;
        rgba = !strncmp(at, "rgba", 4);
        while(isalpha((unsigned char)*at))
            at++;
        while(*at && !isblankchar(*at))
            at++;
        while(isinlineblank(*at))
            at++;
        gentextappend(expr, at, int(strcspn(at, "\r\n")));
    }
    if(!gentextlength(expr))
        gentextset(expr, "gl_Fog.color");
}

// Puts the fog code before the last closing brace of each text, so main has to be the last
// function for the code to run at its end. The two stages are handled separately, and a text
// without a brace stays as it is.
void addfogcode(gentext &vs, gentext &ps)
{
    const char *vtext = gentextstr(vs);
    if(const char *brace = strrchr(vtext, '}'))
    {
        gentext expr, out;
        fogcoordexpression(vtext, expr);
        gentextappend(out, vtext, int(brace - vtext));
        gentextappend(out, "\n#define FOG_COORD ");
        gentextappend(out, gentextstr(expr));
        // The dot product with the third row of the modelview matrix is the eye-space z, which is
        // negative in front of the viewer; the minus sign turns it into a growing distance.
        gentextappend(out, "\ngl_FogFragCoord = -dot((FOG_COORD), gl_ModelViewMatrixTranspose[2]);\n");
        gentextappend(out, brace);
        gentextfree(expr);
        gentextfree(vs);
        vs = out;
    }
    const char *ptext = gentextstr(ps);
    if(const char *brace = strrchr(ptext, '}'))
    {
        gentext expr, out;
        bool rgba = false;
        fogcolorexpression(ptext, expr, rgba);
        gentextappend(out, ptext, int(brace - ptext));
        gentextappend(out, "\n#define FOG_COLOR ");
        gentextappend(out, gentextstr(expr));
        // The clamped factor is the share of the shader's own colour. With fog from 100 to 500,
        // gl_Fog.scale is 1/400, so a coordinate of 300 gives (500 - 300) / 400 = 0.5, an even
        // blend.
        gentextappend(out, rgba ? "\ngl_FragColor = mix((FOG_COLOR), gl_FragColor, clamp((gl_Fog.end - gl_FogFragCoord) * "
                                  "gl_Fog.scale, 0.0, 1.0));\n"
                                : "\ngl_FragColor.rgb = mix((FOG_COLOR).rgb, gl_FragColor.rgb, clamp((gl_Fog.end - "
                                  "gl_FogFragCoord) * gl_Fog.scale, 0.0, 1.0));\n");
        gentextappend(out, brace);
        gentextfree(expr);
        gentextfree(ps);
        ps = out;
    }
}

// ---- declared parameters, uniform blocks and attributes ------------------------------------------

void declareparamuniforms(gentext &vs, gentext &ps, const shaderrecord *owner)
{
    // Either both texts receive the declarations or neither does. This also guarantees that
    // insertionpoint cannot return -1 below.
    if(!strstr(gentextstr(vs), "main") || !strstr(gentextstr(ps), "main"))
        return;
    gentext decl;
    gentextset(decl, "");
    // With an owner the names come from its stored definitions; without one they come from the
    // global list of pending parameters. Entries with a null name are skipped.
    if(owner)
    {
        for(const shaderparamdef &p : owner->paramdefs)
            if(p.name)
                gentextappendf(decl, "\nuniform vec4 %s;\n", p.name);
    }
    else
    {
        for(const slotparam &p : pendingparams)
            if(p.name)
                gentextappendf(decl, "\nuniform vec4 %s;\n", p.name);
    }
    if(gentextlength(decl))
    {
        gentextinsert(vs, insertionpoint(gentextstr(vs)), gentextstr(decl));
        gentextinsert(ps, insertionpoint(gentextstr(ps)), gentextstr(decl));
    }
    gentextfree(decl);
}

void readuniformpragmas(shaderrecord *s, const char *vs)
{
    if(!vs)
        return;
    for(const char *at = strstr(vs, UNIFORMPRAGMA); at; at = strstr(at + sizeof(UNIFORMPRAGMA) - 1, UNIFORMPRAGMA))
    {
        gentext line;
        pragmaline(at, line);
        char name[MAXPRAGMANAME + 1] = "", block[MAXPRAGMANAME + 1] = "";
        int binding = 0, stride = 0;
        int got = sscanf(gentextstr(line), "#pragma VOSK2_uniform %100s %100s %d %d", name, block, &binding, &stride);
        gentextfree(line);
        if(got < 1)
            continue;
        uniformblockentry u = {};
        u.name = internparamname(name);
        u.location = u.stamp = u.offset = u.size = -1;
        u.data = nullptr;
        // A block counts only when its binding was read too. "name block 2" yields 3 fields, so
        // binding 2 and stride 0; "name block" yields 2 and is treated like a plain uniform, with
        // a null block and -1 for binding and stride.
        if(got >= 3)
        {
            u.block = internparamname(block);
            u.binding = binding;
            u.stride = got == 4 ? stride : 0;
        }
        else
        {
            u.block = nullptr;
            u.binding = u.stride = -1;
        }
        dynarrayadd(s->uniformblocks, u);
    }
}

void readattribpragmas(shaderrecord *s, const char *vs)
{
    if(!vs)
        return;
    for(const char *at = strstr(vs, ATTRIBPRAGMA); at; at = strstr(at + sizeof(ATTRIBPRAGMA) - 1, ATTRIBPRAGMA))
    {
        gentext line;
        pragmaline(at, line);
        char name[MAXPRAGMANAME + 1] = "";
        int location = 0;
        int got = sscanf(gentextstr(line), "#pragma VOSK2_attrib %100s %d", name, &location);
        gentextfree(line);
        if(got == 2)
        {
            shaderattrib a = {internparamname(name), location};
            dynarrayadd(s->attribs, a);
        }
    }
}

// ---- assembly texture coordinates and fog emulation --------------------------------------------

static void texcoordmasks(const char *vs, int &used, int masks[16])
{
    static const char written[] = "result.texcoord[";
    used = 0;
    memset(masks, 0, 16 * sizeof(int));
    for(const char *at = strstr(vs, written); at; at = strstr(at + 1, written))
    {
        const char *digits = at + sizeof(written) - 1;
        if(!isdigit((unsigned char)*digits))
            continue;
        int n = 0;
        // Stopping once n reaches 100 keeps a long digit string from overflowing; such a number is
        // then rejected by the range test, as there are only 16 masks.
        while(isdigit((unsigned char)*digits) && n < 100)
            n = n * 10 + (*digits++ - '0');
        if(n > 15)
            continue;
        used |= 1 << n;
        const char *close = strchr(digits, ']');
        if(!close)
            continue;
        const char *c = close + 1;
        // A write without a component suffix covers the whole set.
        if(*c != '.')
        {
            masks[n] = 15;
            continue;
        }
        for(c++;; c++)
        {
            int bit = 0;
            switch(*c)
            {
            case 'x': case 'r': bit = 1; break;
            case 'y': case 'g': bit = 2; break;
            case 'z': case 'b': bit = 4; break;
            case 'w': case 'a': bit = 8; break;
            default: break;
            }
            if(!bit)
                break;
            masks[n] |= bit;
        }
    }
}

int usedtexcoords(const char *vs)
{
    int used = 0, masks[16];
    texcoordmasks(vs, used, masks);
    return used;
}

// Finds a spare component in a set that is already partly written, so that a single value can
// travel without taking up a new set. Untouched sets and full sets are passed over. A mask of 3 (x
// and y) yields 'z'. On false the two outputs keep their old values, which callers rely on.
bool freetexcoordcomponent(const char *vs, int &texcoord, char &component)
{
    int used = 0, masks[16];
    texcoordmasks(vs, used, masks);
    for(int n = 0; n < 16; n++)
    {
        if(!masks[n] || masks[n] == 15)
            continue;
        for(int c = 0; c < 4; c++)
            if(!(masks[n] & (1 << c)))
            {
                texcoord = n;
                component = "xyzw"[c];
                return true;
            }
    }
    return false;
}

static bool texcoordused(int used, int n)
{
    return n >= 0 && n < 16 && (used & (1 << n));
}

// Whether the fog coordinate may give up its reserved set to a generator.
static bool fogsharing(const char *vs, const char *ps, int reserve, int used)
{
    // The candidate is the first reserved set: with maxtexcoords 8 and a reserve of 1 that is set
    // 7. It must be unused by the vertex program, and both programs must contain the linear fog
    // texts that movefogcoord rewrites.
    return emulatefog && reserve > 0 && maxtexcoords - reserve >= 0 && !texcoordused(used, maxtexcoords - reserve) &&
           strstr(ps, "OPTION ARB_fog_linear;") && strstr(vs, "result.fogcoord");
}

// Overwrites every occurrence of from by to (of the same length).
static void overwriteall(gentext &t, const char *from, const char *to)
{
    size_t n = strlen(from);
    // The patch is done in place, so the equal lengths keep the stored count and the terminator
    // valid.
    for(char *at = strstr(t.buf.buf, from); at; at = strstr(at + n, from))
        memcpy(at, to, n);
}

// Replaces fixed assembly fog by explicit code: the fog coordinate moves into component c of the
// given texture coordinate set, and the fragment program blends the fog colour itself. Without a
// fog coordinate write in the vertex program nothing changes.
void movefogcoord(gentext &vs, gentext &ps, int texcoord, char c)
{
    if(!vs.buf.count || !ps.buf.count)
        return;
    char *fog = strstr(vs.buf.buf, "result.fogcoord");
    if(!fog)
        return;
    int n = int(strlen("result.fogcoord"));
    // Takes a one-letter suffix such as ".x" along, since the replacement brings its own
    // component.
    if(fog[n] == '.' && isalpha((unsigned char)fog[n + 1]))
        n += 2;
    gentext with;
    gentextset(with, "");
    gentextappendf(with, "result.texcoord[%d].%c", texcoord, c);
    gentextreplace(vs, int(fog - vs.buf.buf), n, gentextstr(with));
    gentextfree(with);

    char *option = strstr(ps.buf.buf, "OPTION ARB_fog_linear;");
    if(!option)
        return;
    // The padding makes the new statement 22 characters long like the option it covers, so nothing
    // after it moves. Removing the option also keeps the built-in fog from being applied on top of
    // the emulated one.
    memcpy(option, "TEMP emufogcolor;     ", strlen("OPTION ARB_fog_linear;"));
    static const char colour[] = "result.color";
    // Colour writes are redirected to a temporary so that the final LRP can read them back, which
    // a result register does not allow. Writes to alpha alone stay, because that LRP only writes
    // rgb. The leading blank in the replacement equalises the lengths.
    for(char *at = strstr(ps.buf.buf, colour); at; at = strstr(at + sizeof(colour) - 1, colour))
    {
        const char *after = at + sizeof(colour) - 1;
        if(after[0] == '.' && (after[1] == 'w' || after[1] == 'a'))
            continue;
        memcpy(at, " emufogcolor", sizeof(colour) - 1);
    }
    gentext coord;
    gentextset(coord, "");
    gentextappendf(coord, "fragment.texcoord[%d].%c", texcoord, c);
    if(char *read = strstr(ps.buf.buf, "fragment.fogcoord.x"))
        gentextreplace(ps, int(read - ps.buf.buf), int(strlen("fragment.fogcoord.x")), gentextstr(coord));
    if(char *end = strstr(ps.buf.buf, "END"))
    {
        *end = 0;
        // The count has to follow the shortened text, terminator included, or the append below
        // would write behind the cut and stay invisible to string functions.
        ps.buf.count = int(end - ps.buf.buf) + 1;
    }
    // Same linear formula as in addfogcode: state.fog.params.z is the fog end and .w is 1 / (end -
    // start). The LRP weights the shader's colour by the result and the fog colour by the
    // remainder.
    gentextappendf(ps,
                   "TEMP emufog;\nSUB emufog.x, state.fog.params.z, %s;\nMUL_SAT emufog.x, emufog.x, state.fog.params.w;\n"
                   "LRP result.color.rgb, emufog.x, emufogcolor, state.fog.color;\nEND\n",
                   gentextstr(coord));
    gentextfree(coord);
}

// ---- the water variant -------------------------------------------------------------------

bool makewatervariant(shaderrecord *base, const char *name, const char *vs, const char *ps, int row)
{
    // a dynamic-light variant of row 3 or 4 would put its water variant
    // past the last row
    if(row < 0 || row >= MAXVARIANTROWS)
        return false;
    const char *vpragma = strstr(vs, WATERPRAGMA), *ppragma = strstr(ps, WATERPRAGMA);
    if(!vpragma || !ppragma)
        return false;
    int vend = lineend(vs, vpragma), pend = lineend(ps, ppragma);
    gentext nv, np;
    gentextset(nv, "");
    gentextset(np, "");
    if(base->isglsl())
    {
        appendupto(nv, vs, 0, vend);
        gentextappend(nv, "waterfade = gl_Vertex.z*waterfadeparams.x + waterfadeparams.y;\n");
        gentextappend(nv, vs + vend);
        appendupto(np, ps, 0, pend);
        gentextappend(np, "gl_FragColor.a = waterfade;\n");
        gentextappend(np, ps + pend);
        static const char decl[] = "uniform vec4 waterfadeparams; varying float waterfade;\n";
        int at = insertionpoint(gentextstr(nv));
        gentextinsert(nv, at < 0 ? 0 : at, decl);
        at = insertionpoint(gentextstr(np));
        gentextinsert(np, at < 0 ? 0 : at, decl);
    }
    else
    {
        // Odd rows are the ones built on the shadow map, even rows the ones without it, so the
        // row's parity picks which reserve of sets must stay free.
        int reserve = (row & 1) ? reserveshadowmaptc : reservedynlighttc;
        int texcoord = -1;
        char component = 0;
        // A spare component of a partly used set is preferred. Failing that, the first wholly
        // unused set below the reserve is taken; if there is none either, texcoord stays -1.
        if(!freetexcoordcomponent(vs, texcoord, component))
        {
            int used = usedtexcoords(vs);
            for(int i = 0; i < maxtexcoords - reserve; i++)
                if(!texcoordused(used, i))
                {
                    texcoord = i;
                    component = 'w';
                    break;
                }
        }
        appendupto(np, ps, 0, pend);
        if(texcoord >= 0)
        {
            appendupto(nv, vs, 0, vend);
            gentextappendf(nv, "MAD result.texcoord[%d].%c, vertex.position.z, program.env[8].x, program.env[8].y;\n", texcoord,
                           component);
            gentextappend(nv, vs + vend);
            gentextappendf(np, "MOV result.color.a, fragment.texcoord[%d].%c;\n", texcoord, component);
        }
        else
        {
            // With no coordinate to spare the vertex program stays unchanged, and the fade is
            // derived from the interpolated fog coordinate with the other pair of constants, z and
            // w instead of x and y.
            gentextset(nv, vs);
            gentextappend(np, "MAD result.color.a, fragment.fogcoord.x, program.env[8].z, program.env[8].w;\n");
        }
        gentextappend(np, ps + pend);
    }
    gentext variantname;
    gentextset(variantname, "");
    gentextappendf(variantname, "<water>%s", name);
    shaderrecord *made = newshader(base->type, gentextstr(variantname), gentextstr(nv), gentextstr(np), base, row);
    gentextfree(variantname);
    gentextfree(nv);
    gentextfree(np);
    return made != nullptr;
}

// ---- the shadow-map variant ------------------------------------------------------------------

void makeshadowmapvariant(shaderrecord *base, const char *vs, const char *ps)
{
    const char *vpragma = strstr(vs, SHADOWMAPPRAGMA), *ppragma = strstr(ps, SHADOWMAPPRAGMA);
    char colour[MAXPRAGMANAME + 1] = "";
    if(!vpragma || !ppragma || !readpragmaname(ppragma, SHADOWMAPPRAGMA, colour))
        return;
    int vend = lineend(vs, vpragma), pend = lineend(ps, ppragma);
    bool glsl = base->isglsl();
    int texcoord = -1, fogtexcoord = -1;
    char fogcomponent = 0;
    bool movefog = false;
    if(!glsl)
    {
        int reserve = reserveshadowmaptc;
        if(maxtexcoords - reserve < 0)
            return;
        int used = usedtexcoords(vs);
        for(int i = 0; i < maxtexcoords - reserve && texcoord < 0; i++)
            if(!texcoordused(used, i))
                texcoord = i;
        if(texcoord < 0)
        {
            // All sets below the reserve are taken, so the fog coordinate's reserved set is used,
            // but only if the fog can move to a spare component elsewhere.
            if(!fogsharing(vs, ps, reserve, used) || !freetexcoordcomponent(vs, fogtexcoord, fogcomponent))
                return;
            texcoord = maxtexcoords - reserve;
            movefog = true;
        }
    }
    gentext nv, np;
    gentextset(nv, "");
    gentextset(np, "");
    if(glsl)
    {
        int at = insertionpoint(vs);
        if(at < 0 || at > vend)
            at = 0;
        gentextappend(nv, vs, at);
        gentextappend(nv, "varying vec3 shadowmaptc;\n");
        appendupto(nv, vs, at, vend);
        gentextappend(nv, "shadowmaptc = vec3(gl_TextureMatrix[2] * gl_Vertex);\n");
        gentextappend(nv, vs + vend);

        at = insertionpoint(ps);
        if(at < 0 || at > pend)
            at = 0;
        gentextappend(np, ps, at);
        gentextappend(np, "varying vec3 shadowmaptc;\n");
        gentextappend(np, "uniform sampler2D shadowmap;\nuniform vec4 shadowmapambient;\n");
        appendupto(np, ps, at, pend);
        // The simple test gives shadow strength w when smtest lies above smvals.z and below
        // smvals.x. The smooth one fades instead: with w = 0.8 and smdiff.y = 0.05, and smdiff.x
        // positive, it yields 0.8 - 8 * 0.05 = 0.4.
        gentextappend(np, smoothshadowmappeel
                              ? "vec4 smvals = texture2D(shadowmap, shadowmaptc.xy);\nvec2 smdiff = clamp(smvals.xz - "
                                "shadowmaptc.zz*smvals.y, 0.0, 1.0);\nfloat shadowed = clamp((smdiff.x > 0.0 ? smvals.w : 0.0) - "
                                "8.0*smdiff.y, 0.0, 1.0);\n"
                              : "vec4 smvals = texture2D(shadowmap, shadowmaptc.xy);\nfloat smtest = shadowmaptc.z*smvals.y;\n"
                                "float shadowed = smtest < smvals.x && smtest > smvals.z ? smvals.w : 0.0;\n");
        // Shadow only removes the light above the ambient level, so no channel is pushed below it.
        // With colour 0.9, ambient 0.3 and shadowed 0.5 the result is 0.9 - 0.5 * 0.6 = 0.6; a
        // channel already under the ambient level is unchanged.
        gentextappendf(np, "%s.rgb -= shadowed*clamp(%s.rgb - shadowmapambient.rgb, 0.0, 1.0);\n", colour, colour);
        gentextappend(np, ps + pend);
    }
    else
    {
        appendupto(nv, vs, 0, vend);
        gentextappendf(nv,
                       "DP4 result.texcoord[%d].x, state.matrix.texture[2].row[0], vertex.position;\n"
                       "DP4 result.texcoord[%d].y, state.matrix.texture[2].row[1], vertex.position;\n"
                       "DP4 result.texcoord[%d].z, state.matrix.texture[2].row[2], vertex.position;\n",
                       texcoord, texcoord, texcoord);
        gentextappend(nv, vs + vend);

        appendupto(np, ps, 0, pend);
        if(smoothshadowmappeel)
            gentextappendf(np,
                           "TEMP smvals, smdiff, smambient;\nTEX smvals, fragment.texcoord[%d], texture[7], 2D;\n"
                           "MAD_SAT smdiff.xy, -fragment.texcoord[%d].z, smvals.y, smvals.xzzz;\n"
                           "CMP smvals.w, -smdiff.x, smvals.w, 0;\nMAD_SAT smvals.w, -8, smdiff.y, smvals.w;\n",
                           texcoord, texcoord);
        else
            gentextappendf(np,
                           "TEMP smvals, smtest, smambient;\nTEX smvals, fragment.texcoord[%d], texture[7], 2D;\n"
                           "MUL smtest.y, fragment.texcoord[%d].z, smvals.y;\nSLT smtest.xy, smtest.y, smvals.xzzz;\n"
                           "MAD_SAT smvals.w, smvals.w, smtest.x, -smtest.y;\n",
                           texcoord, texcoord);
        gentextappendf(np, "SUB_SAT smambient.rgb, %s, program.env[7];\nMAD %s.rgb, smvals.w, -smambient, %s;\n", colour, colour,
                       colour);
        gentextappend(np, ps + pend);
    }
    // without framebuffer objects the shadow map holds its value in y
    if(!glcaps.hasfbo)
        overwriteall(np, "smvals.w", "smvals.y");
    // Done on the finished texts before they are compiled and passed on, so the water and
    // dynamic-light variants derived from them start with the fog coordinate already moved.
    if(movefog)
        movefogcoord(nv, np, fogtexcoord, fogcomponent);

    gentext variantname;
    gentextset(variantname, "");
    gentextappendf(variantname, "<shadowmap>%s", base->name);
    shaderrecord *made = newshader(base->type, gentextstr(variantname), gentextstr(nv), gentextstr(np), base, 1);
    gentextfree(variantname);
    if(made)
    {
        // The derived variants are attached to base and not to the new record, which only lends
        // its name. Without a compiled shadow-map shader they are not attempted.
        makewatervariant(base, made->name, gentextstr(nv), gentextstr(np), 3);
        if(strstr(vs, DYNLIGHTPRAGMA))
            makedynlightvariants(base, made->name, gentextstr(nv), gentextstr(np), 1);
    }
    gentextfree(nv);
    gentextfree(np);
}

// ---- the dynamic-light variants ----------------------------------------------------------------

// "prefix name0, name1;\n" for the lights first..last-1; nothing when empty.
static void declarelist(gentext &out, const char *prefix, const char *suffix, int first, int last)
{
    // For lights 0 to 2 with suffix "dir" this writes "varying vec3 dynlight0dir, dynlight1dir,
    // dynlight2dir;". The prefix appears only before the first name and the semicolon only after
    // the last.
    for(int i = first; i < last; i++)
        gentextappendf(out, "%sdynlight%d%s%s", i == first ? prefix : " ", i, suffix, i + 1 < last ? "," : ";\n");
}

// Builds one variant for each light count from 1 to MAXDYNLIGHTS. The first numsets lights get an
// interpolated vector of their own; the rest are computed in the fragment program from light 0's
// vector. That works because every such vector is the position times a scale plus an offset, so
// one is a linear function of another.
void makedynlightvariants(shaderrecord *base, const char *name, const char *vs, const char *ps, int row)
{
    enum
    {
        MAXDYNLIGHTS = 5
    };
    bool glsl = base->isglsl();
    int sets[MAXDYNLIGHTS] = {0};
    int numsets = 0, fogtexcoord = -1;
    char fogcomponent = 0;
    bool movefog = false;
    // With few varyings, or when asked to save them, only light 0 is interpolated in GLSL.
    if(glsl)
        numsets = maxvaryings <= 47 || minimizedynlighttcusage ? 1 : MAXDYNLIGHTS;
    else
    {
        int reserve = (row & 1) ? reserveshadowmaptc : reservedynlighttc;
        if(maxtexcoords - reserve < 0)
            return;
        int used = usedtexcoords(vs);
        int wanted = minimizedynlighttcusage ? 1 : MAXDYNLIGHTS;
        for(int i = 0; i < maxtexcoords - reserve && numsets < wanted; i++)
            if(!texcoordused(used, i))
                sets[numsets++] = i;
        if(fogsharing(vs, ps, reserve, used) && numsets < wanted - 1)
        {
            sets[numsets++] = maxtexcoords - reserve;
            movefog = true;
            // If no partly used set has room, the fog goes into w of the shared set itself, as
            // light vectors only need xyz. In that case fogtexcoord equals an entry of sets.
            if(!freetexcoordcomponent(vs, fogtexcoord, fogcomponent))
            {
                fogtexcoord = maxtexcoords - reserve;
                fogcomponent = 'w';
            }
        }
        // Light 0 must have a set, since the lights without one are derived from sets[0].
        if(!numsets)
            return;
    }
    const char *vpragma = strstr(vs, DYNLIGHTPRAGMA), *ppragma = strstr(ps, DYNLIGHTPRAGMA);
    char colour[MAXPRAGMANAME + 1] = "";
    if(!vpragma || !ppragma || !readpragmaname(ppragma, DYNLIGHTPRAGMA, colour))
        return;
    int vend = lineend(vs, vpragma), pend = lineend(ps, ppragma);
    for(int k = 1; k <= MAXDYNLIGHTS; k++)
    {
        // With numsets 3, a count of 2 interpolates 2 lights, while a count of 5 interpolates 3
        // and computes lights 3 and 4 per fragment.
        int direct = k < numsets ? k : numsets;
        gentext nv, np;
        gentextset(nv, "");
        gentextset(np, "");
        int vfrom = 0, pfrom = 0;
        if(glsl)
        {
            int vat = insertionpoint(vs), pat = insertionpoint(ps);
            if(vat < 0 || vat > vend)
                vat = 0;
            if(pat < 0 || pat > pend)
                pat = 0;
            gentextappend(nv, vs, vat);
            declarelist(nv, "uniform vec4 ", "pos", 0, direct);
            declarelist(nv, "varying vec3 ", "dir", 0, direct);
            gentextappend(np, ps, pat);
            if(k > numsets)
                declarelist(np, "uniform vec4 ", "offset", numsets, k);
            declarelist(np, "uniform vec4 ", "color", 0, k);
            declarelist(np, "varying vec3 ", "dir", 0, direct);
            vfrom = vat;
            pfrom = pat;
        }
        appendupto(nv, vs, vfrom, vend);
        appendupto(np, ps, pfrom, pend);
        for(int i = 0; i < k; i++)
        {
            if(glsl)
            {
                if(i < numsets)
                    gentextappendf(nv, "dynlight%ddir = gl_Vertex.xyz*dynlight%dpos.w + dynlight%dpos.xyz;\n", i, i, i);
                else
                    gentextappendf(np, "vec3 dynlight%ddir = dynlight0dir*dynlight%doffset.w + dynlight%doffset.xyz;\n", i, i, i);
                // The contribution falls from the full light colour at the centre to nothing where
                // the scaled vector reaches length 1; a squared length of 0.25 leaves 0.75 of the
                // colour.
                gentextappendf(np, "%s.rgb += dynlight%dcolor.rgb * (1.0 - clamp(dot(dynlight%ddir, dynlight%ddir), 0.0, 1.0));\n",
                               colour, i, i, i);
                continue;
            }
            // Vertex and fragment programs have separate env parameters, so the same index holds
            // the light's position and scale in the vertex text and its colour in the fragment
            // text.
            int env = 10 + i;
            if(i < numsets)
            {
                int texcoord = sets[i];
                // True only when the fog had to go into the light's own set. Its w then belongs to
                // the fog, so it may not be set to 1 and DPH may not read it.
                bool carriesfog = movefog && texcoord == fogtexcoord;
                gentextappendf(nv, "MAD result.texcoord[%d].xyz, vertex.position, program.env[%d].w, program.env[%d];\n", texcoord,
                               env, env);
                if(!ati_dph_bug && !carriesfog)
                    gentextappendf(nv, "MOV result.texcoord[%d].w, 1;\n", texcoord);
                const char *prefix = i == 0 ? "TEMP dynlight;\n" : "";
                if(ati_dph_bug || carriesfog)
                    gentextappendf(np,
                                   "%sDP3_SAT dynlight.x, fragment.texcoord[%d], fragment.texcoord[%d];\nSUB dynlight.x, 1, "
                                   "dynlight.x;\nMAD %s.rgb, program.env[%d], dynlight.x, %s;\n",
                                   prefix, texcoord, texcoord, colour, env, colour);
                else
                    gentextappendf(np,
                                   "%sDPH_SAT dynlight.x, -fragment.texcoord[%d], fragment.texcoord[%d];\nMAD %s.rgb, "
                                   "program.env[%d], dynlight.x, %s;\n",
                                   prefix, texcoord, texcoord, colour, env, colour);
            }
            else
            {
                // Lights without a set rebuild their vector from light 0's, with scale and offset
                // in env[i - 1]. The temporary is declared once, by the first such light.
                gentextappendf(np, "%sMAD dynlightdir.xyz, fragment.texcoord[%d], program.env[%d].w, program.env[%d];\n",
                               i == numsets ? "TEMP dynlightdir;\n" : "", sets[0], i - 1, i - 1);
                gentextappendf(np,
                               "DP3_SAT dynlight.x, dynlightdir, dynlightdir;\nSUB dynlight.x, 1, dynlight.x;\nMAD %s.rgb, "
                               "program.env[%d], dynlight.x, %s;\n",
                               colour, env, colour);
            }
        }
        gentextappend(nv, vs + vend);
        gentextappend(np, ps + pend);
        // from the light count that uses the shared set on, the fog
        // coordinate must leave it
        if(movefog && k >= numsets)
            movefogcoord(nv, np, fogtexcoord, fogcomponent);
        gentext variantname;
        gentextset(variantname, "");
        gentextappendf(variantname, "<dynlight %d>%s", k, name);
        shaderrecord *made = newshader(base->type, gentextstr(variantname), gentextstr(nv), gentextstr(np), base, row);
        gentextfree(variantname);
        // The texts passed on already contain the light code, so the water variant of a given
        // light count lands two rows further on.
        if(made && row <= 3)
            makewatervariant(base, made->name, gentextstr(nv), gentextstr(np), row + 2);
        gentextfree(nv);
        gentextfree(np);
        // a light count that fails to compile ends the series
        if(!made)
            break;
    }
}

// ---- the override variant ------------------------------------------------------------------------

// Blanks every variant pragma of the copy; true when there was one.
static bool blankvariantpragmas(const char *text, gentext &out)
{
    gentextset(out, text);
    bool changed = false;
    size_t n = sizeof(VARIANTPRAGMA) - 1;
    for(char *at = strstr(out.buf.buf, VARIANTPRAGMA); at; at = strstr(at + n, VARIANTPRAGMA))
    {
        changed = true;
        memset(at, ' ', n);
        if(strncmp(at + n, "override", 8))
            continue;
        memset(at + n, ' ', 8);
        // the following line continues the exposed rest of this one
        char *end = at + n + 8;
        end += strcspn(end, "\r\n");
        // Both bytes of a "\r\n" pair are blanked so that the lines really join. If the exposed
        // rest ends in "//", the joined line is thereby commented out.
        if(end[0] == '\r')
            *end++ = ' ';
        if(end[0] == '\n')
            *end = ' ';
    }
    return changed;
}

void makeoverridevariant(shaderrecord *base, const char *variantname, int row, const char *vs, const char *ps)
{
    if(row < 0 || row >= MAXVARIANTROWS)
        return;
    gentext nv, np;
    bool vchanged = blankvariantpragmas(vs, nv), pchanged = blankvariantpragmas(ps, np);
    if(vchanged || pchanged)
    {
        gentext name, reference;
        gentextset(name, "");
        // The row's current variant count becomes part of the name, next to the row itself.
        gentextappendf(name, "<variant:%d,%d>%s", base->variants[row].count, row, variantname);
        gentextset(reference, "");
        gentextappendf(reference, "%d", row);
        newshader(base->type, gentextstr(name), vchanged ? gentextstr(nv) : gentextstr(reference),
                  pchanged ? gentextstr(np) : gentextstr(reference), base, row);
        gentextfree(name);
        gentextfree(reference);
    }
    gentextfree(nv);
    gentextfree(np);
}

// ---- what the definition commands run -------------------------------------------------------------

void expandglsltexts(gentext &vs, gentext &ps, const shaderrecord *owner, bool haveparams)
{
    // Parameters are declared ahead of main, so the fog expressions placed inside it can use them.
    if(haveparams)
        declareparamuniforms(vs, ps, owner);
    if(strstr(gentextstr(vs), FOGPRAGMA) || strstr(gentextstr(ps), FOGPRAGMA))
        addfogcode(vs, ps);
}

void generatebasevariants(shaderrecord *s, const char *vs, const char *ps)
{
    if(strstr(vs, WATERPRAGMA))
        makewatervariant(s, s->name, vs, ps, 2);
    if(strstr(vs, SHADOWMAPPRAGMA))
        makeshadowmapvariant(s, vs, ps);
    if(strstr(vs, DYNLIGHTPRAGMA))
        makedynlightvariants(s, s->name, vs, ps, 0);
}

// Extends an existing variant: the new shaders belong to base and stay in the given row, while
// variant supplies only the name they are built from.
void generatevariantvariants(shaderrecord *base, shaderrecord *variant, int row, const char *vs, const char *ps)
{
    if(strstr(vs, DYNLIGHTPRAGMA))
        makedynlightvariants(base, variant->name, vs, ps, row);
    if(strstr(vs, VARIANTPRAGMA) || strstr(ps, VARIANTPRAGMA))
        makeoverridevariant(base, variant->name, row, vs, ps);
}
