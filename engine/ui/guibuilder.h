// The GUI-building interface that every GUI source (menus, the texture browser, the scoreboard, the server browser) builds through.
#pragma once

#include <cstdint>

struct textureentry;
struct vslot;

// Immediate mode: a source makes its calls every frame, twice: once in the
// layout pass, which measures and finds what lies under the pointer, then in
// the draw pass, which draws and reports hits. Both passes must make the
// same calls in the same order; `start` comes first and `finish` last, and
// pushlist and poplist are always matched. The builder keeps no widget
// objects. Elements answer with hit bits: 0 when they are not under the
// pointer (or not drawn), else the frame's mouse bits plus hitover; a source
// acts on hitrelease for a click.

enum
{
    hitpress = 1,   // the left button went down
    hitrelease = 2, // the left button went up
    hithold = 4,    // the left button is held
    hitover = 8,    // the element lies under the pointer
    hitdrag = 16    // held and moved more than 2 units from the press
};

class guibuilder
{
public:
    virtual ~guibuilder() {}

    // ---- the GUI and its structure ----
    // start time (realmillis), base scale, the source's tab variable (or
    // null for no tabs) and whether the GUI takes input.
    virtual void start(int starttime, float basescale, int *tabvar, bool allowinput) = 0;
    virtual void finish() = 0;

    // ---- text elements (colour 0xRRGGBB, icon name or null) ----
    virtual int text(const char *label, int colour, const char *icon) = 0;
    virtual int button(const char *label, int colour, const char *icon) = 0;
    virtual int title(const char *label, int colour, const char *icon) = 0;

    // A translucent box behind what follows, as wide and high as the list
    // the given number of levels up.
    virtual void background(int colour, int levelsupw, int levelsuph) = 0;
    // A list of elements, vertical at even depths, horizontal at odd ones.
    virtual void pushlist() {}
    virtual void poplist() {}
    // Automatic tabbing on or off; returns the value set.
    virtual bool allowautotab(bool on) = 0;
    // True when the content has grown past what one tab holds.
    virtual bool shouldtab() { return false; }
    // Starts a tab; a null name gives its number, colour 0 keeps the colour.
    virtual void tab(const char *name, int colour) = 0;

    // ---- pictures ----
    virtual int imageitem(textureentry *tex, float scale, bool overlaid) = 0;
    virtual int slotpreview(vslot &vs, float scale, bool overlaid) = 0;
    virtual int playerpreview(int model, int team, int weapon, float scale, bool overlaid)
    {
        (void)model, (void)team, (void)weapon, (void)scale, (void)overlaid;
        return 0;
    }
    virtual int modelpreview(const char *name, int anim, float scale, bool overlaid)
    {
        (void)name, (void)anim, (void)scale, (void)overlaid;
        return 0;
    }

    // ---- values and bars ----
    // Dragging writes the caller's value, kept within min..max.
    virtual void slider(int &value, int minval, int maxval, int colour, const char *label) = 0;
    virtual void separator() = 0;
    virtual void progress(float fraction) = 0;

    // ---- spacing ----
    // Sizes in lines of the font's height vertically, half lines horizontally.
    virtual void strut(float size) = 0;
    virtual void space(float size) = 0;
    virtual void spring(int weight) = 0;
    virtual void column(int index) = 0;

    // ---- text fields: the committed text, or null ----
    virtual char *keyfield(const char *name, int colour, int length, int height, const char *initial, int initmode) = 0;
    virtual char *field(const char *name, int colour, int length, int height, const char *initial, int initmode) = 0;
    // A wrapped text, width in half lines, height at least that many lines.
    virtual void textbox(const char *text, int width, int height, int colour) = 0;
    // Merged hit testing on or off; returns the value set.
    virtual bool mergehits(bool on) = 0;
};

// A GUI source: builds its GUI through the builder in each pass.
class guicallback
{
public:
    virtual ~guicallback() {}
    virtual void build(guibuilder &g, bool layoutpass) = 0;
};
