// Drawing the crosshair from its slots, or the GUI cursor.
#include "engine/frame/crosshair.h"

#include <GL/gl.h>

#include "engine/frame/hud.h"
#include "engine/gameseam.h"
#include "engine/render/worldpasses.h"
#include "engine/texture/texture.h"
#include "engine/ui/gui.h"
#include "engine/ui/menus.h"

// Plans one textured square and then draws it. plancrosshair picks the GUI cursor or a crosshair
// slot and works out size, place, tint and blend; drawcrosshair turns that plan into a single
// quad, or draws nothing when there is no plan.
static textureentry *guicursortex = nullptr;

// ---- drawing ------------------------------------------------------------------------------

bool plancrosshair(int w, int h, crosshairplan &plan)
{
    plan = crosshairplan();
    // asks only: a press with the left flag clear changes nothing
    if(guiclick(true, false))
    {
        if(!guicursortex)
            guicursortex = loadhudimage("data/guicursor.png");
        plan.tex = guicursortex;
        plan.cursor = true;
        plan.size = float(w * cursorsize) / 900.0f;
        float px = 0.5f, py = 0.5f;
        guicursorpos(px, py);
        // The cursor position comes as fractions of the HUD and places the image's top-left
        // corner, not its centre.
        plan.x = float(w) * px;
        plan.y = float(h) * py;
    }
    else
    {
        if(hidehud || mainmenu)
            return false;
        float colour[3] = {1, 1, 1};
        int slot = crosshairchoice(colour);
        if(slot < 0)
            return false;
        // Without crosshairfx both slot and colour are forced to the default; without
        // crosshaircolors alone the slot stays and the colour turns white.
        if(!crosshairfx)
        {
            slot = 0;
            colour[0] = colour[1] = colour[2] = 1;
        }
        else if(!crosshaircolors)
            colour[0] = colour[1] = colour[2] = 1;
        plan.tex = crosshairtexture(slot);
        for(int k = 0; k < 3; k++)
            plan.colour[k] = colour[k];
        plan.size = float(w * crosshairsize) / 900.0f;
        // Centred: with w 1800 and size 30, x is 885.
        plan.x = float(w) / 2 - plan.size / 2;
        plan.y = float(h) / 2 - plan.size / 2;
    }
    // An image without alpha is added to the scene, so its black parts vanish.
    plan.alphablend = plan.tex->bpp > 3 || (plan.tex->type & TEX_ALPHA);
    return true;
}

void drawcrosshair(int w, int h)
{
    crosshairplan plan;
    if(!plancrosshair(w, h, plan))
        return;
    if(plan.alphablend)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFunc(GL_ONE, GL_ONE);
    glColor3f(plan.colour[0], plan.colour[1], plan.colour[2]);
    glBindTexture(GL_TEXTURE_2D, plan.tex->id);
    const float x = plan.x, y = plan.y, s = plan.size;
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex2f(x, y);
    glTexCoord2f(1, 0);
    glVertex2f(x + s, y);
    glTexCoord2f(0, 1);
    glVertex2f(x, y + s);
    glTexCoord2f(1, 1);
    glVertex2f(x + s, y + s);
    glEnd();
    immediatevertcount += 4;
}
