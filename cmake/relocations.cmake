# vorn_packed_relocations(TARGET): TARGET (a position-independent executable)
# keeps its relative relocations packed (DT_RELR) when the toolchain and the C
# library's loader take them. The vorn program has some 20,000: as RELA
# entries that is 480 KB the loader reads and walks at every start, packed it
# is 4 KB of bitmaps. The addresses relocated, and so the pages written, are
# the same.
#
# glibc's loader (2.36 on) reads DT_RELR only in a program that names the
# version GLIBC_ABI_DT_RELR, so that an older loader refuses the program
# instead of leaving its pointers unrelocated. Newer linkers name it
# themselves (-z pack-relative-relocs); with lld before 15
# (--pack-dyn-relocs=relr) the program names it
# (src/vorn_program/dt_relr_version.h, from a section the program's
# --gc-sections keeps). Each form is taken only if a small program linked that
# way, sections collected as the program's are, runs here
# (cmake/relr_check.cpp); otherwise the relocations stay as they are.
function(vorn_packed_relocations target)
  if(NOT DEFINED VORN_RELR_FORM)
    set(form "")
    set(lld "")
    if(VORN_HAVE_LLD)
      set(lld -fuse-ld=lld)
    endif()
    set(source "${PROJECT_SOURCE_DIR}/cmake/relr_check.cpp")
    set(options -fPIE "-I${PROJECT_SOURCE_DIR}/src")
    try_run(runs compiles "${PROJECT_BINARY_DIR}/relr_check" "${source}"
      COMPILE_DEFINITIONS ${options}
      LINK_OPTIONS ${lld} -pie -Wl,--fatal-warnings -Wl,--gc-sections -Wl,-z,pack-relative-relocs)
    if(compiles AND runs EQUAL 0)
      set(form "linker")
    else()
      try_run(runs compiles "${PROJECT_BINARY_DIR}/relr_check" "${source}"
        COMPILE_DEFINITIONS ${options} -DVORN_PROGRAM_NAMES_DT_RELR
        LINK_OPTIONS ${lld} -pie -Wl,--fatal-warnings -Wl,--gc-sections -Wl,--pack-dyn-relocs=relr)
      if(compiles AND runs EQUAL 0)
        set(form "program")
      endif()
    endif()
    if(form)
      message(STATUS "The vorn program's relative relocations: packed (DT_RELR, version named by the ${form})")
    else()
      message(STATUS "The vorn program's relative relocations: not packed")
    endif()
    set(VORN_RELR_FORM "${form}" CACHE INTERNAL "How the vorn program packs its relative relocations")
  endif()
  if(VORN_RELR_FORM STREQUAL "linker")
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  elseif(VORN_RELR_FORM STREQUAL "program")
    target_link_options(${target} PRIVATE -Wl,--pack-dyn-relocs=relr)
    target_compile_definitions(${target} PRIVATE VORN_PROGRAM_NAMES_DT_RELR)
  endif()
endfunction()
