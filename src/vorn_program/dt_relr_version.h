// Included once by the vorn program (main.cpp) when its relative relocations
// are packed (DT_RELR) by a linker that does not name the loader version that
// reads them (lld before 15; cmake/relocations.cmake). glibc's loader refuses
// DT_RELR in a program that does not name GLIBC_ABI_DT_RELR, and an older
// loader, which would leave the packed pointers unrelocated, then refuses the
// program for a missing version. A weak reference to the version's symbol,
// from a section that is not loaded, names it: nothing is bound at run time.
// The section is marked to be kept ("R"), so that the program's link, which
// drops the sections nothing refers to (--gc-sections), keeps the reference.
#pragma once

__asm__(
    ".weak vorn_glibc_abi_dt_relr\n\t"
    ".symver vorn_glibc_abi_dt_relr, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR\n\t"
    ".pushsection .comment.vorn_dt_relr, \"R\", @progbits\n\t"
    ".quad vorn_glibc_abi_dt_relr\n\t"
    ".popsection");
