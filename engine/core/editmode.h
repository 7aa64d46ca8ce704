// Whether the local player is in edit mode, which the rooms that draw and take keys read.
#pragma once

// Set while the local player is in edit mode: the editor's toggleeditmode
// (edit/edit.cpp) sets it, and the read-only script variable `editing`
// mirrors it. Main thread only.
extern bool editmodeon;
