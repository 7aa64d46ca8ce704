// Fuzz target: command lines through the server program's option reader, in the server's own build; the agreements are options_fuzz.cpp's.
#include "tests/fuzz/options_fuzz.cpp"
