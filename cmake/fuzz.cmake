# Fuzz harnesses: one per fuzz/<name>_fuzz.cpp, each defining only
# LLVMFuzzerTestOneInput and linked against every library of the project.
#
# With VORN_FUZZ (clang, see scripts/fuzz.sh) each becomes a libFuzzer binary
# <name>_fuzz. Otherwise each is linked with fuzz/replay_main.cpp into
# fuzz_replay_<name>, which ctest runs over fuzz/corpus/<name> and
# fuzz/crashes/<name> in seconds.
function(vorn_fuzz_harnesses)
  file(GLOB harnesses CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/fuzz/*_fuzz.cpp")
  foreach(harness IN LISTS harnesses)
    get_filename_component(file_name "${harness}" NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name "${file_name}")
    if(VORN_FUZZ)
      set(target "${name}_fuzz")
      add_executable(${target} "${harness}")
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
      set(target "fuzz_replay_${name}")
      add_executable(${target} "${harness}" "${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp")
      add_test(NAME ${target}
               COMMAND ${target} "${PROJECT_SOURCE_DIR}/fuzz/corpus/${name}"
                                 "${PROJECT_SOURCE_DIR}/fuzz/crashes/${name}")
    endif()
    target_link_libraries(${target} PRIVATE vorn_cli vorn_interact vorn_ext vorn_plugin_api vorn)
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_definitions(${target} PRIVATE VORN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  endforeach()
endfunction()
