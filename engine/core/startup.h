// The program's start-up phase, which settings that need a restart read.
#pragma once

#include <cstdint>

// 2 until the command line and "init.cfg" are read, 1 while "config.cfg" and
// "autoexec.cfg" run, 0 otherwise; the client's start-up (shell/main.cpp)
// sets it. Settings that need a restart queue an apply-changes entry only
// while the phase is below their threshold.
extern int32_t startupphase;

// When startupphase is below level: queues the label (kind 1 video, 2 sound)
// for the apply-changes dialog through changedeferredhook and returns true;
// else false.
bool deferchange(const char *label, int level, int kind);
// A setting that takes effect only after a restart changed: the label (kind
// 1 video, 2 sound) goes to the apply-changes dialog. Set by the menus
// (ui/applychanges.cpp).
extern void (*changedeferredhook)(const char *label, int kind);
