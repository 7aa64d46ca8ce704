// Detecting what the GL driver can do: its strings, the extension search and the capability flags; the settings are tuned to them above (glcapsdetected).
#include "engine/core/glcaps.h"

#include <cctype>
#include <cstring>

#include "engine/core/glfuncs.h"
#include "engine/render/render.h"
#include "engine/render/rendersettings.h"
#include "engine/render/vertexarray.h"
#include "engine/script/console.h"
#include "engine/shader/shader.h"
#include "engine/shader/shadercaps.h"
#include "engine/texture/glupload.h"
#include "engine/texture/image.h"
#include "engine/texture/texture.h"

// the shader registry's reservations (shaderregistry.cpp)
extern int32_t reservevpparams, reservedynlighttc, reserveshadowmaptc;

// "major.minor" after optional blanks; false when it does not scan or the
// numbers are not those of any GL or GLSL version.
static bool scanversion(const char *text, unsigned &major, unsigned &minor)
{
    // A missing string counts as unreadable, so callers can pass the result of readglstring
    // straight in and choose their own fallback.
    if(!text)
        return false;
    while(*text == ' ' || *text == '\t')
        text++;
    // Part 0 is the major number and part 1 the minor. "4.60 vendor text" gives 4 and 60, as
    // scanning ends at the first character after the minor digits and ignores the rest.
    unsigned parts[2] = {0, 0};
    for(int part = 0; part < 2; part++)
    {
        // Each part needs at least one digit, so ".3", "3." and a string that opens with a word
        // are all refused.
        if(!isdigit((unsigned char)*text))
            return false;
        for(int digits = 0; isdigit((unsigned char)*text); text++, digits++)
        {
            // A fourth digit refuses the string. This also keeps each part at 999 or less, so
            // neither the sum below nor the callers' multiplication by 100 can overflow.
            if(digits >= 3)
                return false;
            parts[part] = parts[part] * 10 + unsigned(*text - '0');
        }
        // The test also steps over the dot, which puts text on the first minor digit for the
        // second round. It is not made after the minor number, where any text may follow.
        if(part == 0 && *text++ != '.')
            return false;
    }
    // The outputs are written only once both parts have scanned, so a caller's values stay as they
    // were on failure.
    major = parts[0];
    minor = parts[1];
    return true;
}

// Called by detectglcaps once all flags are set and before sharecaps copies them. It receives the
// same strings detection used, of which exts and renderer may be null. When no hook is set, the
// step is skipped.
void (*glcapsdetected)(vendorclass vendor, const char *exts, const char *renderer) = nullptr;

// ---- detection state, for one run of detectglcaps ----

namespace
{
// What the detect steps share: the extension string and the vendor class, each read once in
// detectglcaps and passed by const reference. Results do not go in here but into glcaps and the
// settings variables.
struct detection
{
    const char *exts;
    vendorclass vendor;
};
} // namespace

static bool has(const detection &d, const char *name)
{
    // Searches the string fetched at the start of the run, so all steps judge by the same list.
    return hasglextension(d.exts, name);
}

static void taken(const char *line)
{
    // Successes are printed only with dbgexts on, while the warnings in the steps below are
    // printed regardless.
    if(dbgexts)
        consoleprinttype(CON_INIT, "%s", line);
}

// Makes one table row from a function's type and name: the address of its pointer, which carries a
// trailing underscore, and the plain name as the string to look up. For glFoo the row is {(void
// **)&glFoo_, "glFoo"}. The cast lets pointers of different function types share one table.
#define GLFUNC_ENTRY(type, fn) {(void **)&fn##_, #fn},

// Fetches a group's entry points; true when all came. A missing one leaves
// the whole group null and says which extension cannot be used.
static bool fetchgroup(const glfuncentry *entries, int count, const char *extension)
{
    // The result is the name of an entry point that could not be found, or null when the group is
    // complete.
    const char *missing = fetchglfuncs(entries, count);
    if(missing)
        consoleprinttype(CON_WARN, "WARNING: %s is advertised but its entry point %s is missing", extension, missing);
    return !missing;
}

// A lambda called on the spot, so that the macro can stand as a condition. Written after has(...)
// &&, it fetches nothing unless the extension is advertised, and the flag in the body is set only
// when every entry point came.
#define FETCHGROUP(group, extension)                                                                    \
    [&]() {                                                                                             \
        static const glfuncentry entries[] = {GLFUNCS_##group(GLFUNC_ENTRY)};                            \
        return fetchgroup(entries, int(sizeof(entries) / sizeof(entries[0])), extension);                \
    }()

// The loop that runs once makes the macro a single statement, which needs its closing semicolon
// like a call.
#define DROPGROUP(group)                                                                                \
    do                                                                                                  \
    {                                                                                                   \
        static const glfuncentry entries[] = {GLFUNCS_##group(GLFUNC_ENTRY)};                            \
        dropglfuncs(entries, int(sizeof(entries) / sizeof(entries[0])));                                 \
    } while(0)

// Lists every group that the steps below fetch with FETCHGROUP. A new group needs its line here
// too, or its pointers from an earlier context would outlive a detection that no longer finds the
// extension. The assembly and GLSL program functions are not groups and are dealt with in
// detectprograms.
static void dropallgroups()
{
    DROPGROUP(MULTITEXTURE);
    DROPGROUP(BUFFERS);
    DROPGROUP(DRAWRANGE);
    DROPGROUP(MULTIDRAW);
    DROPGROUP(FRAMEBUFFER);
    DROPGROUP(FRAMEBUFFERBLIT);
    DROPGROUP(OCCLUSIONQUERY);
    DROPGROUP(QUERYCOUNTER);
    DROPGROUP(PROGRAMPARAMS);
    DROPGROUP(MAPBUFFERRANGE);
    DROPGROUP(UNIFORMBUFFER);
    DROPGROUP(BINDABLEUNIFORM);
    DROPGROUP(BLENDMINMAX);
    DROPGROUP(BLENDCOLOR);
    DROPGROUP(FOGCOORD);
    DROPGROUP(TEXCOMPRESSION);
}

static int readint(GLenum name)
{
    // Starts at 0 so that the answer is defined without a reader, and also when GL rejects the
    // name and writes nothing.
    GLint value = 0;
    if(glintegerreader)
        glintegerreader(name, &value);
    return value;
}

// ---- the steps ----

static void detectcombiners(const detection &d)
{
    // Either name will do, and the finer combiner flags are looked up only inside this branch, so
    // none of them can be true while hastexenvcombine is false.
    if(has(d, "GL_EXT_texture_env_combine") || has(d, "GL_ARB_texture_env_combine"))
    {
        glcaps.hastexenvcombine = true;
        glcaps.hastexenvcrossbar = has(d, "GL_ARB_texture_env_crossbar");
        glcaps.hastexenvcombine3 = has(d, "GL_ATI_texture_env_combine3");
        glcaps.hastexenvcombine4 = has(d, "GL_NV_texture_env_combine4");
        glcaps.hastexenvdot3 = has(d, "GL_EXT_texture_env_dot3") || has(d, "GL_ARB_texture_env_dot3");
        taken("Using GL_ARB_texture_env_combine extension.");
    }
    else
        consoleprinttype(CON_WARN, "WARNING: No texture_env_combine extension! (your video card is WAY too old)");
}

static void detectbuffers(const detection &d)
{
    // The else below covers both a driver without the extension and one whose entry points are
    // missing. detectshaderextras reads the flag later.
    if(has(d, "GL_ARB_multitexture") && FETCHGROUP(MULTITEXTURE, "GL_ARB_multitexture"))
    {
        glcaps.hasmultitexture = true;
        taken("Using GL_ARB_multitexture extension.");
    }
    else
        consoleprinttype(CON_WARN, "WARNING: No multitexture extension!");
    // Vertex and pixel buffers share the BUFFERS entry points, so either extension is enough to
    // fetch them, but each keeps its own flag. With only the pixel extension, hasvbo stays false,
    // haspbo becomes true and the vertex buffer warning is still printed.
    const bool vbo = has(d, "GL_ARB_vertex_buffer_object"), pbo = has(d, "GL_ARB_pixel_buffer_object");
    if(!vbo)
        consoleprinttype(CON_WARN, "WARNING: No vertex_buffer_object extension! (geometry heavy maps will be SLOW)");
    // The choice of name only decides which extension a fetch warning blames. If the fetch fails,
    // both flags stay false.
    if((vbo || pbo) && FETCHGROUP(BUFFERS, vbo ? "GL_ARB_vertex_buffer_object" : "GL_ARB_pixel_buffer_object"))
    {
        glcaps.hasvbo = vbo;
        glcaps.haspbo = pbo;
        if(vbo)
            taken("Using GL_ARB_vertex_buffer_object extension.");
        if(pbo)
            taken("Using GL_ARB_pixel_buffer_object extension.");
    }
    // This and the next extension are optional: their absence gives no warning and just leaves the
    // flag false.
    if(has(d, "GL_EXT_draw_range_elements") && FETCHGROUP(DRAWRANGE, "GL_EXT_draw_range_elements"))
    {
        glcaps.hasdrawrange = true;
        taken("Using GL_EXT_draw_range_elements extension.");
    }
    if(has(d, "GL_EXT_multi_draw_arrays") && FETCHGROUP(MULTIDRAW, "GL_EXT_multi_draw_arrays"))
    {
        glcaps.hasmultidraw = true;
        taken("Using GL_EXT_multi_draw_arrays extension.");
    }
}

static void detecttargets(const detection &d)
{
    // Float textures and the float buffer below add no entry points that need fetching, so the
    // extension name alone settles the flag.
    if(has(d, "GL_ARB_texture_float") || has(d, "GL_ATI_texture_float"))
    {
        glcaps.hasfloattex = true;
        taken("Using GL_ARB_texture_float extension.");
    }
    if(has(d, "GL_NV_float_buffer"))
    {
        glcaps.hasnvfloatbuffer = true;
        taken("Using GL_NV_float_buffer extension.");
    }
    if(has(d, "GL_EXT_framebuffer_object") && FETCHGROUP(FRAMEBUFFER, "GL_EXT_framebuffer_object"))
    {
        glcaps.hasfbo = true;
        taken("Using GL_EXT_framebuffer_object extension.");
        // Blitting is looked for only once framebuffer objects work, so hasfboblit implies hasfbo.
        if(has(d, "GL_EXT_framebuffer_blit") && FETCHGROUP(FRAMEBUFFERBLIT, "GL_EXT_framebuffer_blit"))
        {
            glcaps.hasfboblit = true;
            taken("Using GL_EXT_framebuffer_blit extension.");
        }
    }
    else
        consoleprinttype(CON_WARN, "WARNING: No framebuffer object support. (reflective water may be slow)");
}

static void detectqueries(const detection &d)
{
    // The counter query is a group of its own because it has to be callable before the decision on
    // the rest can be made.
    if(has(d, "GL_ARB_occlusion_query") && FETCHGROUP(QUERYCOUNTER, "GL_ARB_occlusion_query"))
    {
        GLint bits = 0;
        // GL allows a driver to offer the extension with a counter of 0 bits, which can count no
        // samples. bits starts at 0, so a failed query is treated the same way.
        glGetQueryivARB_(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
        if(bits > 0 && FETCHGROUP(OCCLUSIONQUERY, "GL_ARB_occlusion_query"))
        {
            glcaps.hasocclusionquery = true;
            taken("Using GL_ARB_occlusion_query extension.");
        }
    }
    // One test catches all ways to fail: extension not advertised, entry point missing or counter
    // without bits. In each case vacubesize is overwritten with 64.
    if(!glcaps.hasocclusionquery)
    {
        consoleprinttype(CON_WARN, "WARNING: No occlusion query support! (large maps may be SLOW)");
        vacubesize = 64;
    }
}

static void detectprograms(const detection &d)
{
    // Vertex and fragment programs are taken as a pair. With just one of them advertised, both
    // flags stay false and the entry points are dropped.
    if(has(d, "GL_ARB_vertex_program") && has(d, "GL_ARB_fragment_program"))
    {
        if(loadarbprogramfuncs())
        {
            glcaps.hasvertexprogram = glcaps.hasfragmentprogram = true;
            if(d.vendor == VENDOR_ATI)
                ati_line_bug = ati_dph_bug = 1;
        }
        else
            consoleprinttype(CON_WARN, "WARNING: GL_ARB_vertex_program is advertised but its entry points are missing");
    }
    else
        droparbprogramfuncs();
    // below GL 2.0 this leaves the GLSL entry points null
    if(loadglslfuncs(glversion) && probeglsl())
    {
        // Set only after the entry points loaded and the probe succeeded; the probe does not run
        // without them.
        hasglsl = 1;
        unsigned major = 0, minor = 0;
        // GLSL minors have two digits, so they are added as they are: "1.20" gives 120 and "4.60"
        // gives 460. An unreadable string counts as 100.
        glslversion = scanversion(readglstring(GL_SHADING_LANGUAGE_VERSION), major, minor) ? int(major * 100 + minor) : 100;
        // In effect GLSL 1.30 and up: 130 passes, 120 does not.
        if(glslversion > 129)
            preferglsl = 1;
    }
}

// Must run after detectbuffers and detectprograms: it reads hasmultitexture, and shadercapable is
// worked out from the flags detectprograms sets.
static void detectshaderextras(const detection &d, bool shadercapable)
{
    if(has(d, "GL_NV_vertex_program2_option"))
        usevp2 = 1;
    if(has(d, "GL_NV_vertex_program3"))
        usevp3 = 1;
    if(has(d, "GL_EXT_gpu_program_parameters") && FETCHGROUP(PROGRAMPARAMS, "GL_EXT_gpu_program_parameters"))
    {
        glcaps.hasprogramparams = true;
        taken("Using GL_EXT_gpu_program_parameters extension.");
    }
    if(has(d, "GL_ARB_map_buffer_range") && FETCHGROUP(MAPBUFFERRANGE, "GL_ARB_map_buffer_range"))
    {
        glcaps.hasmapbufferrange = true;
        taken("Using GL_ARB_map_buffer_range.");
    }
    // Uniform buffers come first. Bindable uniforms are tried only when these are not advertised
    // or their entry points are missing, so a single run never sets both flags.
    if(has(d, "GL_ARB_uniform_buffer_object") && FETCHGROUP(UNIFORMBUFFER, "GL_ARB_uniform_buffer_object"))
    {
        glcaps.hasubo = true;
        useubo = 1;
        if(d.vendor == VENDOR_ATI)
            ati_ubo_bug = 1;
        taken("Using GL_ARB_uniform_buffer_object extension.");
    }
    else if(has(d, "GL_EXT_bindable_uniform") && FETCHGROUP(BINDABLEUNIFORM, "GL_EXT_bindable_uniform"))
    {
        glcaps.hasbindableuniform = true;
        usebue = 1;
        if(d.vendor == VENDOR_ATI)
            ati_ubo_bug = 1;
        taken("Using GL_EXT_bindable_uniform extension.");
    }
    // The warning in the else is kept for drivers with multitexture and some kind of shaders; on
    // others the lack of rectangle textures is passed over silently.
    if(has(d, "GL_EXT_texture_rectangle") || has(d, "GL_ARB_texture_rectangle"))
    {
        glcaps.hastexrect = true;
        usetexrect = 1;
        taken("Using GL_ARB_texture_rectangle extension.");
    }
    else if(glcaps.hasmultitexture && shadercapable)
        consoleprinttype(CON_WARN, "WARNING: No texture rectangle support. (no full screen shaders)");
}

static void detectblending(const detection &d)
{
    if(has(d, "GL_EXT_packed_depth_stencil") || has(d, "GL_NV_packed_depth_stencil"))
    {
        glcaps.haspackeddepthstencil = true;
        taken("Using GL_EXT_packed_depth_stencil extension.");
    }
    // ati_minmax_bug is set only when the functions are usable as well as the vendor matching.
    if(has(d, "GL_EXT_blend_minmax") && FETCHGROUP(BLENDMINMAX, "GL_EXT_blend_minmax"))
    {
        glcaps.hasblendminmax = true;
        if(d.vendor == VENDOR_ATI)
            ati_minmax_bug = 1;
        taken("Using GL_EXT_blend_minmax extension.");
    }
    if(has(d, "GL_EXT_blend_color") && FETCHGROUP(BLENDCOLOR, "GL_EXT_blend_color"))
    {
        glcaps.hasblendcolor = true;
        taken("Using GL_EXT_blend_color extension.");
    }
    if(has(d, "GL_EXT_fog_coord") && FETCHGROUP(FOGCOORD, "GL_EXT_fog_coord"))
    {
        glcaps.hasfogcoord = true;
        taken("Using GL_EXT_fog_coord extension.");
    }
}

static void detecttextures(const detection &d)
{
    if(has(d, "GL_ARB_texture_cube_map"))
    {
        glcaps.hascubemap = true;
        // The limit is asked for only under the extension, as GL does not know the name without
        // it.
        hwcubetexsize = readint(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB);
        if(d.vendor == VENDOR_ATI)
            ati_cubemap_bug = 1;
        taken("Using GL_ARB_texture_cube_map extension.");
    }
    else
        consoleprinttype(CON_WARN, "WARNING: No cube map texture support. (no reflective glass)");
    // The warning is given only if usenp2 asks for such textures.
    if(has(d, "GL_ARB_texture_non_power_of_two"))
    {
        glcaps.hasnpot = true;
        taken("Using GL_ARB_texture_non_power_of_two extension.");
    }
    else if(usenp2)
        consoleprinttype(CON_WARN, "WARNING: Non-power-of-two textures not supported!");
    // The S3TC and FXT1 flags depend on this block, so neither is set without the compression
    // entry points.
    if(has(d, "GL_ARB_texture_compression") && FETCHGROUP(TEXCOMPRESSION, "GL_ARB_texture_compression"))
    {
        glcaps.hastexcompression = true;
        taken("Using GL_ARB_texture_compression.");
        if(has(d, "GL_EXT_texture_compression_s3tc"))
        {
            glcaps.hass3tc = true;
            taken("Using GL_EXT_texture_compression_s3tc extension.");
        }
        else if(has(d, "GL_EXT_texture_compression_dxt1") && has(d, "GL_ANGLE_texture_compression_dxt3") &&
                has(d, "GL_ANGLE_texture_compression_dxt5"))
        {
            // The three separate extensions together cover DXT1, DXT3 and DXT5, so they count as
            // full S3TC; one or two of them do not.
            glcaps.hass3tc = true;
            taken("Using GL_EXT_texture_compression_dxt1 extension.");
        }
        // Mesa decodes S3TC but compresses it poorly, so it gets the generic formats
        if(glcaps.hass3tc && d.vendor != VENDOR_MESA)
            usetexcompress = 2;
        if(has(d, "GL_3DFX_texture_compression_FXT1"))
        {
            glcaps.hasfxt1 = true;
            // Raises the setting from below 1 but leaves a higher value alone.
            if(d.vendor == VENDOR_MESA && usetexcompress < 1)
                usetexcompress = 1;
            taken("Using GL_3DFX_texture_compression_FXT1.");
        }
    }
    if(has(d, "GL_EXT_texture_filter_anisotropic"))
    {
        glcaps.hasanisotropic = true;
        hwmaxaniso = readint(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT);
        taken("Using GL_EXT_texture_filter_anisotropic extension.");
    }
    if(has(d, "GL_SGIS_generate_mipmap"))
    {
        glcaps.hasgeneratemipmap = true;
        taken("Using GL_SGIS_generate_mipmap extension.");
    }
    if(has(d, "GL_ARB_depth_texture"))
    {
        // hasdepthtexture stands for the ARB extension alone, while hasanydepthtexture also
        // accepts the SGIX one. Code that relies on ARB behaviour has to test the first. The two
        // shadow compare flags below are split in the same way.
        glcaps.hasdepthtexture = glcaps.hasanydepthtexture = true;
        taken("Using GL_ARB_depth_texture extension.");
    }
    else if(has(d, "GL_SGIX_depth_texture"))
    {
        glcaps.hasanydepthtexture = true;
        taken("Using GL_SGIX_depth_texture extension.");
    }
    if(has(d, "GL_ARB_shadow"))
    {
        glcaps.hasshadowcompare = glcaps.hasanyshadowcompare = true;
        // Read again here because detection carries only the extensions and the vendor class.
        const char *renderer = readglstring(GL_RENDERER);
        // Filtering is granted by vendor, not by an extension: to every NVIDIA driver, and to ATI
        // only if the renderer string contains "Radeon HD".
        if(d.vendor == VENDOR_NVIDIA || (d.vendor == VENDOR_ATI && renderer && strstr(renderer, "Radeon HD")))
            glcaps.hasshadowfilter = true;
        taken("Using GL_ARB_shadow extension.");
    }
    else if(has(d, "GL_SGIX_shadow"))
    {
        glcaps.hasanyshadowcompare = true;
        taken("Using GL_SGIX_shadow extension.");
    }
    if(has(d, "GL_EXT_rescale_normal"))
    {
        glcaps.hasrescalenormal = true;
        taken("Using GL_EXT_rescale_normal extension.");
    }
}

// The capability records of other subsystems, filled from the flags.
static void sharecaps()
{
    // These are copies, so a later change to glcaps does not reach them until sharecaps runs
    // again.
    shadercaps.cubemaps = glcaps.hascubemap;
    shadercaps.texrect = glcaps.hastexrect;
    texturecaps.s3tc = glcaps.hass3tc;
    texturecaps.texenvcombine = glcaps.hastexenvcombine;
}

// Needs a current GL context, since all answers come from its strings and limits. It clears the
// old state, classes the vendor, runs the steps in an order that lets later ones read earlier
// flags, then calls the hook and shares the result.
void detectglcaps()
{
    // a fresh detection: nothing an earlier context said carries over
    glcaps = {};
    // Clearing glcaps resets the flags but not the function pointers, which live outside it.
    dropallgroups();
    const char *vendor = readglstring(GL_VENDOR);
    const char *exts = readglstring(GL_EXTENSIONS);
    const char *renderer = readglstring(GL_RENDERER);
    const char *version = readglstring(GL_VERSION);
    consoleprinttype(CON_INIT, "Renderer: %s (%s)", renderer ? renderer : "", vendor ? vendor : "");
    consoleprinttype(CON_INIT, "Driver: %s", version ? version : "");

    detection d = {exts, VENDOR_NONE};
    // Mesa is tested first, and on the renderer and version strings, so a Mesa driver that names a
    // hardware maker as its vendor is still classed as Mesa.
    if((renderer && strstr(renderer, "Mesa")) || (version && strstr(version, "Mesa")))
        d.vendor = VENDOR_MESA;
    else if(vendor && strstr(vendor, "NVIDIA"))
        d.vendor = VENDOR_NVIDIA;
    else if(vendor && (strstr(vendor, "ATI") || strstr(vendor, "Advanced Micro Devices")))
        d.vendor = VENDOR_ATI;

    unsigned major = 0, minor = 0;
    // GL minors have one digit and are scaled by 10: "2.1" gives 210 and "4.6" gives 460. This
    // must be set before detectprograms, which hands it to the GLSL loader.
    glversion = scanversion(version, major, minor) ? int(major * 100 + minor * 10) : 100;
    // These two are not part of glcaps, and detectprograms writes them only on success, so they
    // need their own reset.
    hasglsl = 0;
    glslversion = 0;
    hwtexsize = readint(GL_MAX_TEXTURE_SIZE);

    detectcombiners(d);
    detectbuffers(d);
    detecttargets(d);
    detectqueries(d);
    detectprograms(d);
    // Either kind of shader is enough: the assembly pair or GLSL.
    const bool shadercapable = (glcaps.hasvertexprogram && glcaps.hasfragmentprogram) || hasglsl;
    detectshaderextras(d, shadercapable);
    detectblending(d);
    detecttextures(d);
    // Placed before sharecaps so that any flag the hook changes is also seen by the other
    // subsystems.
    if(glcapsdetected)
        glcapsdetected(d.vendor, exts, renderer);
    sharecaps();
}
