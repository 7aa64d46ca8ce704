// Slot thumbnails: a small picture of a texture slot as its base vslot shows it, for the texture browser.
#pragma once

// A thumbnail is made once per slot from the slot's diffuse image, tinted
// by its base vslot's colour scale, with its glow map added and the blend
// layer's diffuse image in the lower-right quarter. It is a transient entry
// of the texture table, shared by every slot that makes the same picture;
// a GL reset drops it and clears the slots' `thumbnail`. It is not made
// again when the vslot changes later. Main thread only, with the context.

struct slot;
struct textureentry;

// The slot's thumbnail, made on the first call; fallbacktexture when the
// slot has no vslot or its diffuse image cannot be read. The slot must
// have at least one layer. Prints nothing.
textureentry *vslotthumbnail(slot &s);
