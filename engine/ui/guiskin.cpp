// The GUI skin: its patches on "data/guiskin.png", drawn stretched or tiled around a GUI's body, its tabs and the console's box.
#include <GL/gl.h>

#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/render/worldpasses.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui_local.h"

// Texel columns and rows of the 256 x 128 skin grid; one texel is 4 GUI units.
const int skinx[12] = {0, 11, 23, 37, 105, 119, 137, 151, 215, 229, 246, 256};
const int skiny[11] = {0, 7, 21, 34, 43, 48, 56, 104, 111, 117, 128};

enum
{
    tilex = 1, // tiles across the inner width
    tiley = 16 // tiles across the inner height
};

// (left, right, top, bottom) as grid indexes, then the flags.
const skinpatch skinpatches[28] = {
    // the body
    {1, 2, 3, 6, 0}, {2, 9, 5, 6, 1}, {9, 10, 3, 6, 0}, {1, 2, 6, 7, 16}, {2, 9, 6, 7, 17}, {9, 10, 6, 7, 16},
    {1, 2, 7, 9, 0}, {2, 9, 7, 9, 1}, {9, 10, 7, 9, 0},
    // the tab bar piece
    {5, 6, 3, 5, 1},
    // the selected tab header
    {2, 3, 1, 2, 0}, {3, 4, 1, 2, 1}, {4, 5, 1, 2, 0}, {2, 3, 2, 3, 16}, {3, 4, 2, 3, 17}, {4, 5, 2, 3, 16},
    {2, 3, 3, 5, 0}, {3, 4, 3, 5, 1}, {4, 5, 3, 5, 0},
    // an unselected tab header
    {6, 7, 1, 2, 0}, {7, 8, 1, 2, 1}, {8, 9, 1, 2, 0}, {6, 7, 2, 3, 16}, {7, 8, 2, 3, 17}, {8, 9, 2, 3, 16},
    {6, 7, 3, 5, 0}, {7, 8, 3, 5, 1}, {8, 9, 3, 5, 0},
};

static textureentry *skintexture()
{
    // looked up once and kept
    static textureentry *skin = nullptr;
    if(!skin || skin == fallbacktexture)
        skin = findtexture("data/guiskin.png", 3, true, true);
    return skin;
}

static void skinquad(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2)
{
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glTexCoord2f(u2, v1);
    glVertex2f(x2, y1);
    glTexCoord2f(u2, v2);
    glVertex2f(x2, y2);
    glTexCoord2f(u1, v2);
    glVertex2f(x1, y2);
    immediatevertcount += 4;
}

// One patch at (px, py), covering w x h units: tiled with copies of its
// natural size (the last copy cut, its texture coordinates in proportion).
static void drawpatch(const skinpatch &p, float px, float py, float w, float h)
{
    const float u1 = skinx[p.left] / 256.0f, u2 = skinx[p.right] / 256.0f;
    const float v1 = skiny[p.top] / 128.0f, v2 = skiny[p.bottom] / 128.0f;
    const float nw = float(skinx[p.right] - skinx[p.left]) * 4, nh = float(skiny[p.bottom] - skiny[p.top]) * 4;
    if(nw <= 0 || nh <= 0)
        return;
    for(float dy = 0; dy < h; dy += nh)
    {
        const float ch = h - dy < nh ? h - dy : nh;
        for(float dx = 0; dx < w; dx += nw)
        {
            const float cw = w - dx < nw ? w - dx : nw;
            skinquad(px + dx, py + dy, px + dx + cw, py + dy + ch, u1, v1, u1 + (u2 - u1) * cw / nw, v1 + (v2 - v1) * ch / nh);
        }
    }
}

void drawskinpatches(int x, int y, int w, int h, int first, int count, int passes, const float *light, float alpha)
{
    if(!texturesready || first < 0 || first + count > 28)
        return;
    textureentry *skin = skintexture();
    glBindTexture(GL_TEXTURE_2D, skin ? skin->id : 0);
    for(int pass = 0; pass < passes; pass++)
    {
        if(passes == 2 && pass == 0)
        {
            // the parts hidden behind the world, faintly
            glDepthFunc(GL_GREATER);
            glColor4f(1, 1, 1, alpha * 0.5f);
        }
        else if(passes == 2)
        {
            glDepthFunc(GL_LEQUAL);
            glColor4f(light[0], light[1], light[2], alpha);
        }
        else
            glColor4f(1, 1, 1, alpha);
        int stretchright = -1, stretchbottom = -1;
        float movex = 0, movey = 0;
        glBegin(GL_QUADS);
        for(int i = first; i < first + count; i++)
        {
            const skinpatch &p = skinpatches[i];
            float px = float(x + skinx[p.left] * 4), py = float(y + skiny[p.top] * 4);
            if(stretchright >= 0 && skinx[p.left] >= stretchright)
                px += movex;
            if(stretchbottom >= 0 && skiny[p.top] >= stretchbottom)
                py += movey;
            const float nw = float(skinx[p.right] - skinx[p.left]) * 4, nh = float(skiny[p.bottom] - skiny[p.top]) * 4;
            const float pw = p.flags & tilex ? float(w) : nw, ph = p.flags & tiley ? float(h) : nh;
            drawpatch(p, px, py, pw, ph);
            if(p.flags & tilex)
            {
                stretchright = skinx[p.right];
                movex = float(w) - nw;
            }
            if(p.flags & tiley)
            {
                stretchbottom = skiny[p.bottom];
                movey = float(h) - nh;
            }
        }
        glEnd();
    }
    if(passes == 2)
        glDepthFunc(GL_ALWAYS);
}

void drawskinstrip(int x, int y, int width, int passes, const float *light, float alpha)
{
    // the tab bar piece is the one patch of its kind: tiled across width
    drawskinpatches(x, y, width, 0, 9, 1, passes, light, alpha);
}

void drawskinbox(int x1, int y1, int x2, int y2)
{
    if(!texturesready)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    glTranslatef(float(x1), float(y1), 0);
    const float w = float(x2 - x1), h = float(y2 - y1), e = 4.0f * float(curfont->scale) / 512.0f;
    glScalef(w / (w * e + 116), h / (h * e + 104), 1);
    const float white[3] = {1, 1, 1};
    drawskinpatches(-44, -172, int(w * e), int(h * e), 0, 9, 1, white, 0.6f);
    drawskinstrip(-428, -172, int(w * e), 1, white, 0.6f);
    glPopMatrix();
}
