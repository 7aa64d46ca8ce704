// The key map: key names, binds and the script actions that key presses and releases run.
#pragma once

// Queues an action to run when the key whose bind is running is released; the
// key map takes the heap text. False, and the text is freed, when no key's
// bind is running (the command was not called from a key press).
bool queuerelease(char *action);
