// Linked and run by cmake/relocations.cmake: a position-independent program
// with relative relocations, packed the way the check asks.
#include <cstdio>

#if defined(VORN_PROGRAM_NAMES_DT_RELR)
#include "vorn_program/dt_relr_version.h"
#endif

static const char* const words[] = {"relocated", "words", "of", "a", "table"};

int main() { return std::puts(words[0]) < 0 || words[4][0] != 't'; }
