// A menu builder for tests that records what a script menu builds and answers a chosen element with hit bits.
#pragma once

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ui/gui.h"

// Records what a menu builds and answers a chosen element with hit bits.
class recorder : public guibuilder
{
public:
    // One line per recorded call, in the order the menu made them. Layout calls such as strut,
    // space and separator leave no line, nor do slotpreview and the text fields.
    std::vector<std::string> calls;
    // Compared with button labels only; titles, texts and images return 0 whatever this holds. Two
    // buttons with the same label are both hit.
    std::string hitlabel;
    int hitresult = hitover | hitrelease;
    int slidervalue = INT_MIN; // set the slider to this when not INT_MIN
    int sliderlo = 0, sliderhi = 0;

    // The label must not be null, as it is compared as a string.
    int answer(const char *label) { return hitlabel == label ? hitresult : 0; }
    void start(int, float, int *tabvar, bool) override { calls.push_back(tabvar ? "start tabs" : "start"); }
    void finish() override { calls.push_back("finish"); }
    int text(const char *label, int colour, const char *icon) override
    {
        char c[16];
        // Six hex digits with leading zeros: colour 0xFF is logged as 0000FF.
        snprintf(c, sizeof(c), "%06X", colour);
        calls.push_back(std::string("text ") + label + " " + c + " " + (icon ? icon : "-"));
        return 0;
    }
    int button(const char *label, int, const char *icon) override
    {
        calls.push_back(std::string("button ") + label + " " + (icon ? icon : "-"));
        return answer(label);
    }
    int title(const char *label, int, const char *) override
    {
        calls.push_back(std::string("title ") + label);
        return 0;
    }
    void background(int, int, int) override {}
    void pushlist() override { calls.push_back("push"); }
    void poplist() override { calls.push_back("pop"); }
    bool allowautotab(bool on) override { return on; }
    void tab(const char *name, int) override { calls.push_back(std::string("tab ") + (name ? name : "-")); }
    int imageitem(textureentry *, float, bool) override
    {
        calls.push_back("image");
        return 0;
    }
    int slotpreview(vslot &, float, bool) override { return 0; }
    int modelpreview(const char *name, int anim, float, bool) override
    {
        calls.push_back(std::string("model ") + name + " " + std::to_string(anim));
        return 0;
    }
    void slider(int &value, int minval, int maxval, int, const char *label) override
    {
        // Logs the value from before the change: with value 5 and slidervalue 9 the line says 5,
        // and the caller's variable then becomes 9.
        calls.push_back(std::string("slider ") + std::to_string(value) + " " + (label ? label : "-"));
        // Each slider overwrites the range, so after a menu with several these hold the last
        // one's.
        sliderlo = minval;
        sliderhi = maxval;
        // The new value is written as given, not clamped to minval and maxval.
        if(slidervalue != INT_MIN)
            value = slidervalue;
    }
    void separator() override {}
    void progress(float) override {}
    void strut(float) override {}
    void space(float) override {}
    void spring(int) override { calls.push_back("spring"); }
    void column(int) override {}
    // Null for both field kinds, so a menu under test never gets edited text back.
    char *keyfield(const char *, int, int, int, const char *, int) override { return nullptr; }
    char *field(const char *, int, int, int, const char *, int) override { return nullptr; }
    void textbox(const char *, int, int, int) override {}
    bool mergehits(bool on) override { return on; }
};
