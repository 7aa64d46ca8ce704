// The GUI-building interface that GUI sources (menus, the server browser, the game's browser columns) draw through.
#pragma once

// Immediate mode: a source makes its calls every frame and the builder keeps
// no widget objects; a call returns true when the user acted on that item in
// this pass. pushlist and poplist are always matched. This is the least the
// server browser needs; the user interface gives the full set.
class guibuilder
{
public:
    virtual ~guibuilder() {}

    // Starts and ends a list (a row or column of items).
    virtual void pushlist() = 0;
    virtual void poplist() = 0;
    // True when the current tab can take no further item.
    virtual bool shouldtab() { return false; }
    // Starts a new tab; a null name gives a numbered one.
    virtual void tab(const char *name, int colour) = 0;
    // A line of text.
    virtual void text(const char *text, int colour) = 0;
    // A clickable line of text; true when clicked.
    virtual bool button(const char *text, int colour) = 0;
};
