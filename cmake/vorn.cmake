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
# theirs) and shares one precompiled header of GoogleTest and the common
# headers: both halve the time the tests take to build.
include(GoogleTest)
function(vorn_tests lib)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/tests/${lib}/*_test.cpp")
  if(NOT tests)
    return()
  endif()
  set(target "test_${lib}")
  add_executable(${target} ${tests})
  target_link_libraries(${target} PRIVATE ${lib} GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${target} PRIVATE
    VORN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  target_compile_options(${target} PRIVATE -O0)
  vorn_precompile(${target} <gtest/gtest.h> <fstream> <sstream> ${VORN_COMMON_HEADERS})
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
    target_link_libraries(${name} PRIVATE vorn_cli vorn_interact vorn_ext vorn benchmark::benchmark benchmark::benchmark_main)
    # Benchmarks share the tests' support headers (tests/test_support.h).
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${name} PRIVATE VORN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  endforeach()
endfunction()
