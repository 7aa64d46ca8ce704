// The loading screen as a player sees it, drawn with the shipped pictures in a real GL window under a virtual display: the logo's letters over a background that is a picture, and a progress bar whose filled part, empty slot and text tell apart.
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/render/render.h"
#include "engine/render/text.h"
#include "engine/script/runscript.h"
#include "engine/shell/shell.h"
#include "engine/texture/texture.h"
#include "tests/support/clientrun.h"
#include "tests/support/gldriver.h"
#include "tests/support/startupwindowtest.h"
#include "tests/support/imagetesting.h"
#include "tests/support/virtualdisplay.h"

namespace
{

const int SCREENW = 1024, SCREENH = 768;

int luminance(const uint8_t *c)
{
    return (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000;
}

// The display's pixels, packed RGB; the window lies at its top left.
struct screen
{
    std::string rgb;
    const uint8_t *at(int x, int y) const { return reinterpret_cast<const uint8_t *>(rgb.data()) + (size_t(y) * SCREENW + x) * 3; }
    // The share of the region's pixels that pass the test, and the spread of its luminance.
    template<typename Test> double share(int x0, int y0, int x1, int y1, Test test) const
    {
        int n = 0;
        for(int y = y0; y < y1; y++)
            for(int x = x0; x < x1; x++)
                n += test(at(x, y));
        return double(n) / ((x1 - x0) * (y1 - y0));
    }
    double spread(int x0, int y0, int x1, int y1) const
    {
        double sum = 0, squares = 0;
        const int n = (x1 - x0) * (y1 - y0);
        for(int y = y0; y < y1; y++)
            for(int x = x0; x < x1; x++)
            {
                const double l = luminance(at(x, y));
                sum += l;
                squares += l * l;
            }
        return sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
    }
};

// The logo's letters and the bar: yellow-orange to deep red.
bool orange(const uint8_t *c)
{
    return c[0] > 150 && c[0] > c[1] + 20 && c[2] < 100;
}

bool white(const uint8_t *c)
{
    return c[0] > 200 && c[1] > 200 && c[2] > 200;
}

// An 800 x 600 window on the repository's data, set up as start-up does.
class LoadingPictures : public startupwindowtest
{
protected:
    screen screenshot(const char *name)
    {
        const std::string path = shotfile(name);
        screen s;
        s.rgb = magickdecode(path, "rgb");
        EXPECT_EQ(s.rgb.size(), size_t(SCREENW) * SCREENH * 3);
        return s;
    }
};

TEST_F(LoadingPictures, TheLogoTheBackgroundAndAHalfFilledBar)
{
    drawloadingbackground("loading...", nullptr, "base/courtyard", nullptr, false);
    drawprogress(0.5f, "loading...", 0, false);
    const screen shot = screenshot("loading.png");
    ASSERT_EQ(shot.rgb.size(), size_t(SCREENW) * SCREENH * 3);

    // the logo covers 100..700 x 0..300: the name's first line in orange
    // letters, with dark outlines between them
    const double letters = shot.share(110, 10, 690, 140, orange);
    EXPECT_GT(letters, 0.1);
    EXPECT_LT(letters, 0.6) << "an orange block, not letters";
    EXPECT_GT(shot.share(110, 10, 690, 140, [](const uint8_t *c) { return luminance(c) < 40; }), 0.03);
    // the background beside it: dark blue, and a picture, not one colour
    EXPECT_GT(shot.share(0, 0, 95, 500, [](const uint8_t *c) { return c[2] > c[0] + 10 && luminance(c) < 120; }), 0.9);
    EXPECT_GT(shot.spread(0, 0, 95, 500), 6);

    // the frame is 175..625 x 533..577, its slot 190..610 x 546..563; half
    // the bar's length is filled, up to about x 406
    EXPECT_GT(shot.share(300, 549, 390, 561, orange), 0.9) << "the filled bar";
    EXPECT_GT(shot.share(420, 549, 600, 561, [](const uint8_t *c) { return luminance(c) < 40; }), 0.9) << "the empty slot";
    // the frame round the slot: steel blue, lighter than the slot
    EXPECT_GT(shot.share(185, 537, 615, 543, [](const uint8_t *c) { return c[2] > c[0] && luminance(c) >= 40 && luminance(c) < 200; }), 0.9);
    // the text written into the bar's left end: white glyphs over the bar's
    // red, which is far darker than they are
    int glyphs = 0;
    long behind = 0, behindn = 0;
    for(int y = 547; y < 563; y++)
        for(int x = 196; x < 290; x++)
        {
            if(white(shot.at(x, y)))
                glyphs++;
            else if(orange(shot.at(x, y)))
            {
                behind += luminance(shot.at(x, y));
                behindn++;
            }
        }
    EXPECT_GT(glyphs, 40) << "no text in the bar";
    ASSERT_GT(behindn, 0);
    EXPECT_LT(behind / behindn, 140) << "the bar behind the text is too light for white text";
}

} // namespace
