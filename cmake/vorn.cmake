# Build helpers shared by every library of the project.

# The standard headers nearly every source reaches through the engine's own
# headers (style.h, segment.h, text.h), and fmt: parsed once per target into a
# precompiled header instead of once per source.
set(VORN_COMMON_HEADERS
    <algorithm> <cstddef> <cstdint> <functional> <memory> <optional> <string>
    <string_view> <utility> <variant> <vector> <fmt/format.h>)

# vorn_precompile(TARGET HEADERS...): a precompiled header of HEADERS for
# TARGET's own sources.
function(vorn_precompile target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(CCACHE_PROGRAM)
    # ccache caches objects built with a precompiled header only when told to
    # disregard what it cannot see through one.
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
  endif()
endfunction()

# Unity builds: each target compiles its sources in batches, one translation unit
# per batch, so the standard headers, the engine's headers and the inline code
# they hold are parsed and compiled once per batch instead of once per source.
# Names local to a source (anonymous namespaces, static functions, file-scope
# constants) must therefore differ between the sources of one target.
# -DVORN_UNITY=OFF compiles every source on its own (tools that read one
# source at a time, or to tell which source a clash comes from).
option(VORN_UNITY "Compile each target's sources in batches" ON)
set(VORN_UNITY_BATCH 8 CACHE STRING "Sources per batch of a unity build")
# Test sources are compiled without optimisation, so a batch costs little more
# than the headers it parses: larger batches.
set(VORN_UNITY_TEST_BATCH 16 CACHE STRING "Sources per batch of a test program's unity build")

# vorn_unity(TARGET [INTERLEAVED] [BATCH N]): TARGET built in unity batches of
# N sources (VORN_UNITY_BATCH unless given) when VORN_UNITY is on. INTERLEAVED deals the sources out to the batches in turn
# (source i into batch i mod count), so that the sources of one folder, which
# share a namespace and often the names of their helpers, land in different
# batches; call it from the folder that declares TARGET.
function(vorn_unity target)
  cmake_parse_arguments(ARG "INTERLEAVED" "BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH ${VORN_UNITY_BATCH})
  endif()
  if(VORN_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
    if(ARG_INTERLEAVED)
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.cpp$")
      list(LENGTH sources count)
      math(EXPR batches "(${count} + ${ARG_BATCH} - 1) / ${ARG_BATCH}")
      set(index 0)
      foreach(source IN LISTS sources)
        math(EXPR batch "${index} % ${batches}")
        set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "batch_${batch}")
        math(EXPR index "${index} + 1")
      endforeach()
      set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    endif()
    # GCC warns about anonymous-namespace types inside other entities when they
    # come from an included file, which every source of a batch is.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# vorn_library(NAME DEPS ...): a static library from every .cpp below src/NAME,
# picked up on each build (new files need no CMake edit).
function(vorn_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    vorn_precompile(${name} ${VORN_COMMON_HEADERS})
    vorn_unity(${name})
  else()
    # A library folder with headers only (or not yet filled).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vorn_tests(LIB): one GoogleTest executable, test_LIB, from every
# tests/LIB/**/*_test.cpp (picked up on each build: new files need no CMake
# edit). ctest runs each test case on its own (named LIB.Suite.Case), listed
# from the executable when ctest starts, so a failure names its case and shows
# its output with --output-on-failure.
#
# Test code is compiled without optimisation (the libraries under test keep
# theirs), shares one precompiled header of GoogleTest and the common headers,
# and is built in unity batches like the libraries.
#
# ALONE names test files (relative to tests/LIB) compiled on their own rather
# than in a unity batch. A file whose helpers share a name with another file's
# is better kept in the batches by holding them in a namespace named after the
# file (tests/vorn/table_test.cpp: vorn::table_test), as the tests do.
include(GoogleTest)
function(vorn_tests lib)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/tests/${lib}/*_test.cpp")
  if(NOT tests)
    return()
  endif()
  set(target "test_${lib}")
  add_executable(${target} ${tests})
  foreach(alone IN LISTS ARG_ALONE)
    set_source_files_properties("${PROJECT_SOURCE_DIR}/tests/${lib}/${alone}"
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  target_link_libraries(${target} PRIVATE ${lib} GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${target} PRIVATE
    VORN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_compile_options(${target} PRIVATE -O0)
  vorn_precompile(${target} <gtest/gtest.h> <fstream> <sstream> ${VORN_COMMON_HEADERS})
  vorn_unity(${target} BATCH ${VORN_UNITY_TEST_BATCH})
  gtest_discover_tests(${target}
    TEST_PREFIX "${lib}."
    DISCOVERY_MODE PRE_TEST)
endfunction()

# vorn_benchmarks(): one Google Benchmark executable per bench/*_bench.cpp, each
# linking the engine and the extension library.
function(vorn_benchmarks)
  file(GLOB benches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/bench/*_bench.cpp")
  foreach(bench_source IN LISTS benches)
    get_filename_component(name "${bench_source}" NAME_WE)
    add_executable(${name} "${bench_source}")
    target_link_libraries(${name} PRIVATE vorn_cli vorn_interact vorn_mermaid vorn_diagram vorn_ext vorn benchmark::benchmark benchmark::benchmark_main)
    # Benchmarks share the tests' support headers (tests/test_support.h).
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${name} PRIVATE VORN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  endforeach()
endfunction()
