// A GUI builder that records every call as a line of text, for tests of what game windows and columns build.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/ui/guibuilder.h"

// Lines: "push", "pop", "text <label>|<colour hex>|<icon>", "button ...",
// "title ...", "bg <colour hex> <w> <h>", "strut <size>", "space <size>",
// "spring <w>", "sep", "column <i>", "merge <0|1>", "start", "finish".
// A null icon is written as "-". Buttons whose label holds `click` report a
// release.
class recordinggui : public guibuilder
{
public:
    std::vector<std::string> calls;
    std::string click;

    static std::string hex(int colour)
    {
        char b[16];
        snprintf(b, sizeof(b), "%06X", unsigned(colour) & 0xFFFFFF);
        return b;
    }
    static std::string num(float f)
    {
        char b[32];
        snprintf(b, sizeof(b), "%g", double(f));
        return b;
    }
    void item(const char *kind, const char *label, int colour, const char *icon)
    {
        calls.push_back(std::string(kind) + " " + (label ? label : "") + "|" + hex(colour) + "|" + (icon ? icon : "-"));
    }
    // The labels of the text items in order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> v;
        for(const std::string &c : calls)
            if(!c.compare(0, 5, "text "))
                v.push_back(c.substr(5, c.find('|') - 5));
        return v;
    }
    int count(const std::string &prefix) const
    {
        int n = 0;
        for(const std::string &c : calls)
            n += !c.compare(0, prefix.size(), prefix);
        return n;
    }

    void start(int, float, int *, bool) override { calls.push_back("start"); }
    void finish() override { calls.push_back("finish"); }
    int text(const char *label, int colour, const char *icon) override
    {
        item("text", label, colour, icon);
        return 0;
    }
    int button(const char *label, int colour, const char *icon) override
    {
        item("button", label, colour, icon);
        return !click.empty() && std::string(label).find(click) != std::string::npos ? hitrelease | hitover : 0;
    }
    int title(const char *label, int colour, const char *icon) override
    {
        item("title", label, colour, icon);
        return 0;
    }
    void background(int colour, int w, int h) override { calls.push_back("bg " + hex(colour) + " " + std::to_string(w) + " " + std::to_string(h)); }
    void pushlist() override { calls.push_back("push"); }
    void poplist() override { calls.push_back("pop"); }
    bool allowautotab(bool on) override { return on; }
    void tab(const char *, int) override { calls.push_back("tab"); }
    int imageitem(textureentry *, float, bool) override { return 0; }
    int slotpreview(vslot &, float, bool) override { return 0; }
    void slider(int &, int, int, int, const char *) override {}
    void separator() override { calls.push_back("sep"); }
    void progress(float) override {}
    void strut(float size) override { calls.push_back("strut " + num(size)); }
    void space(float size) override { calls.push_back("space " + num(size)); }
    void spring(int weight) override { calls.push_back("spring " + std::to_string(weight)); }
    void column(int index) override { calls.push_back("column " + std::to_string(index)); }
    char *keyfield(const char *, int, int, int, const char *, int) override { return nullptr; }
    char *field(const char *, int, int, int, const char *, int) override { return nullptr; }
    void textbox(const char *, int, int, int) override {}
    bool mergehits(bool on) override
    {
        calls.push_back(std::string("merge ") + (on ? "1" : "0"));
        return on;
    }
};
