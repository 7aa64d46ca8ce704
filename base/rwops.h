// Handing streams to SDL (images, sounds) through an SDL read/write object.
#pragma once

struct SDL_RWops;
class bytestream;

// An SDL_RWops over the stream, or null when SDL_AllocRW fails. Its close
// callback leaves the stream open: the caller frees the object with
// SDL_FreeRW and deletes the stream itself. Client only.
SDL_RWops *rwopsfromstream(bytestream *stream);
