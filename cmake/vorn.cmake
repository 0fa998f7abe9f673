# Build helpers shared by every library of the project.
#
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
  else()
    # A library folder with headers only (or not yet filled).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vorn_tests(LIB): one GoogleTest executable per tests/LIB/*_test.cpp, so that a
# test file being edited never stops the others from building.
function(vorn_tests lib)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/tests/${lib}/*_test.cpp")
  foreach(test_source IN LISTS tests)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests/${lib}" "${test_source}")
    string(REGEX REPLACE "_test\\.cpp$" "" rel "${rel}")
    string(REPLACE "/" "_" rel "${rel}")
    set(target "test_${lib}_${rel}")
    add_executable(${target} "${test_source}")
    target_link_libraries(${target} PRIVATE ${lib} GTest::gtest GTest::gtest_main)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${target} PRIVATE
      VORN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
    add_test(NAME ${target} COMMAND ${target})
  endforeach()
endfunction()

# vorn_benchmarks(): one Google Benchmark executable per bench/*_bench.cpp, each
# linking the engine and the extension library.
function(vorn_benchmarks)
  file(GLOB benches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/bench/*_bench.cpp")
  foreach(bench_source IN LISTS benches)
    get_filename_component(name "${bench_source}" NAME_WE)
    add_executable(${name} "${bench_source}")
    target_link_libraries(${name} PRIVATE vorn_cli vorn_ext vorn benchmark::benchmark benchmark::benchmark_main)
    # Benchmarks share the tests' support headers (tests/vorn/render_support.h).
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  endforeach()
endfunction()
