// Layer-mask images of texture slots, read before lighting needs them.
#pragma once

// A slot's layer mask (`texlayer` names it) weights its blend layer; the
// image is owned by the slot and freed with it. Main thread only.

// Loads the layer-mask image of every loaded slot that names one and has
// none yet; a mask that cannot be read is left out without a message.
void readlayermasks();
