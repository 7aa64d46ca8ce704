// The GUI's internals shared by the pass, the layout and the elements: the GUI record, the list records and the layout state.
#pragma once

#include <cstdint>

#include "base/dynarray.h"
#include "engine/ui/gui.h"

// Units: positions inside a GUI are integers, x to the right from the
// centre line, y downwards with 0 on the body's bottom edge. S is the line
// height of the current font; vertical sizes go in lines of S, horizontal
// ones in half lines. Everything here lives for one pass of one GUI: start
// resets it, finish closes the top-level list. The list array serves every
// GUI of the frame and is emptied at the start of each pass.

// One queued GUI; held by value in the queues (moved as raw bytes).
class guiinstance : public guibuilder
{
public:
    int32_t firstlist = 0, nextlist = 0;
    int32_t columnwidths[16] = {};
    float guipos[3] = {0, 0, 0};
    float drawscale[3] = {1, 1, 1};
    float *anchor = nullptr;
    float sortdist = 0;
    guicallback *source = nullptr;
    bool is2d = false;

    void start(int starttime, float basescale, int *tabvar, bool allowinput) override;
    void finish() override;
    int text(const char *label, int colour, const char *icon) override;
    int button(const char *label, int colour, const char *icon) override;
    int title(const char *label, int colour, const char *icon) override;
    void background(int colour, int levelsupw, int levelsuph) override;
    void pushlist() override;
    void poplist() override;
    bool allowautotab(bool on) override;
    bool shouldtab() override;
    void tab(const char *name, int colour) override;
    int imageitem(textureentry *tex, float scale, bool overlaid) override;
    int slotpreview(vslot &vs, float scale, bool overlaid) override;
    int playerpreview(int model, int team, int weapon, float scale, bool overlaid) override;
    int modelpreview(const char *name, int anim, float scale, bool overlaid) override;
    void drawpreview(int x, int y, int d, bool overlaid, bool hovered, void (*draw)(const void *), const void *what);
    void slider(int &value, int minval, int maxval, int colour, const char *label) override;
    void separator() override;
    void progress(float fraction) override;
    void strut(float size) override;
    void space(float size) override;
    void spring(int weight) override;
    void column(int index) override;
    char *keyfield(const char *name, int colour, int length, int height, const char *initial, int initmode) override;
    char *field(const char *name, int colour, int length, int height, const char *initial, int initmode) override;
    void textbox(const char *text, int width, int height, int colour) override;
    bool mergehits(bool on) override;

    // ---- shared by the elements ----
    // Lays out one element of w x h; hit bits in the draw pass.
    int layoutitem(int w, int h);
    // The pointer test for an element at (x, y) without laying it out.
    bool itemhit(int w, int h, int x, int y) const;
    // The automatic-tab step run before most elements.
    void autotab();
    // Whether content is drawn now: the draw pass, on the shown tab.
    bool visible() const;
    bool ishit() const;

private:
    int textelement(const char *label, int colour, const char *icon, bool clickable, bool centred);
    void drawbar(int thickness, float fraction, bool progressbar);
    void place2dgui();
    void pointertest();
    void fixcolumns();
};

// One list of a GUI.
struct layoutlist
{
    int32_t parent;
    int32_t width, height;
    int32_t springweight, springused;
    int32_t columnindex;
};

// The list records of the frame.
extern dynarray<layoutlist> layoutlists;

// ---- the layout state of the GUI being built ----
extern int curx, cury, xsize, ysize, curlist, curdepth;
extern int *tabvar;
extern int tabcount, tabx, tabheight, tabcolour;
extern bool autotabon, mergedhits, passive;
extern float guilight[3], skinalpha, targetscale;

// The line height S of the current font.
int guilineheight();
// True when GL may be called: the draw pass with a GL context.
bool guidrawing();

// ---- text fields (textfield.cpp) ----
// A field of type fieldediting or fieldcapturekey showing the editor of that
// name; the committed text (valid until the next commit) or null.
char *textfield(guiinstance &g, const char *name, int colour, int length, int height, const char *initial, int initmode, int type);

// ---- the skin (guiskin.cpp) ----
// Draws patches first .. first + count - 1 of the skin at (x, y), stretching
// the flagged ones over an inner w x h; passes 1 (2D) or 2 (3D, faint behind
// the world first).
void drawskinpatches(int x, int y, int w, int h, int first, int count, int passes, const float *light, float alpha);
// The tab bar piece alone, width units wide.
void drawskinstrip(int x, int y, int width, int passes, const float *light, float alpha);

// The skin's texel grid and patches, for tests.
extern const int skinx[12], skiny[11];
struct skinpatch
{
    int left, right, top, bottom, flags;
};
extern const skinpatch skinpatches[28];
