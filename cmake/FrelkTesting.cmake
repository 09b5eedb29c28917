# Helpers that every test, fuzz target and benchmark folder uses.
include(CTest)
find_package(Threads REQUIRED)
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # No GoogleTest for the cross compiler in the distribution: built here from Debian's sources,
  # which define the GTest:: names as well.
  set(FRELK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${FRELK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()

# frelk_add_gtest(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [WRAPPER command ...]
#                 [TSAN_OPTIONS options] [WAITS] [SHARDS n] [SEPARATE sources ...])
# One GoogleTest executable, run as one CTest test. Label "gui" marks tests that need a display,
# "threaded" those that also run under ThreadSanitizer. WRAPPER runs the executable through a
# command (umockdev-wrapper for the tests that need its USB bus); TSAN_OPTIONS are added to the
# ThreadSanitizer options of a FRELK_SANITIZE=thread build.
# WAITS marks a test that spends its time waiting on the emulated instrument's timers, not
# computing; SHARDS splits its cases over n CTest tests (name.part1 ... name.partn) that may run
# side by side. See frelk_test_uses_a_core. SEPARATE names sources that must stay out of the
# grouped units of frelk_group_test_sources, as they define file-local names that a sibling
# defines too.
function(frelk_add_gtest name)
  cmake_parse_arguments(ARG "WAITS" "TIMEOUT;TSAN_OPTIONS;SHARDS" "SOURCES;LIBS;LABELS;WRAPPER;SEPARATE"
                        ${ARGN})
  frelk_group_test_sources(sources ${name} "${ARG_SOURCES}" "${ARG_SEPARATE}")
  add_executable(${name} ${sources})
  # The grouped units include their sources from the checkout's root.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  foreach(shard RANGE 1 ${ARG_SHARDS})
    set(test_name ${name})
    set(environment "FRELK_ARTIFACTS_DIR=${FRELK_ARTIFACTS_DIR}")
    if(ARG_SHARDS GREATER 1)
      set(test_name ${name}.part${shard})
      math(EXPR shard_index "${shard} - 1")
      list(APPEND environment GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard_index})
    endif()
    # Named by its target, a test runs through the cross-compiling emulator (wine) when there is one.
    if(ARG_WRAPPER)
      add_test(NAME ${test_name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}> --gtest_brief=1)
    else()
      add_test(NAME ${test_name} COMMAND ${name} --gtest_brief=1)
    endif()
    set_tests_properties(${test_name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${environment}")
    if(ARG_LABELS)
      set_tests_properties(${test_name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
    # GUI tests share one X display; simulated clicks land on whatever window is on top, so two
    # of them must never run at the same time.
    if("gui" IN_LIST ARG_LABELS)
      set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK x-display)
    endif()
    if(ARG_TSAN_OPTIONS AND "thread" IN_LIST FRELK_SANITIZE)
      set_tests_properties(${test_name} PROPERTIES
                           ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::${ARG_TSAN_OPTIONS}")
    endif()
    if(NOT ARG_WAITS)
      frelk_test_uses_a_core(${test_name})
    endif()
  endforeach()
endfunction()

option(FRELK_GROUP_TEST_SOURCES "Compile a test executable's files in groups of up to eight" ON)

# frelk_group_test_sources(out name sources separate)
# Most of a test file's compile time goes to GoogleTest's headers and templates, which a group of
# files compiled as one unit pays once: a cold build takes a quarter less. The group's file includes
# its sources by their paths in the checkout, never absolute ones, so ccache reuses the result in
# another clone. Sources outside the checkout and those named in separate compile on their own.
function(frelk_group_test_sources out name sources separate)
  if(NOT FRELK_GROUP_TEST_SOURCES)
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  set(alone)
  set(grouped)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${path})
    if(source IN_LIST separate OR NOT source MATCHES "\\.cpp$" OR relative MATCHES "^\\.\\.")
      list(APPEND alone ${source})
    else()
      list(APPEND grouped ${relative})
    endif()
  endforeach()
  set(units)
  set(index 0)
  list(LENGTH grouped remaining)
  # A last single file compiles as itself.
  while(remaining GREATER 1)
    list(SUBLIST grouped 0 8 members)
    list(REMOVE_ITEM grouped ${members})
    list(LENGTH grouped remaining)
    list(TRANSFORM members REPLACE "(.+)" "#include \"\\1\"")
    list(JOIN members "\n" content)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${name}-group${index}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}\n" @ONLY)
    list(APPEND units ${unit})
    math(EXPR index "${index} + 1")
  endwhile()
  list(TRANSFORM grouped PREPEND ${CMAKE_SOURCE_DIR}/)
  set(${out} ${units} ${grouped} ${alone} PARENT_SCOPE)
endfunction()

# Most of the test time is spent waiting on the emulated instrument's time-outs and reboots, at a
# few per cent of a core. The build folder carries a CTest resource file of one "cores" slot per
# core, which every CTest run there reads: a test that computes holds a slot, a waiting one (WAITS)
# does not, so with more tests than cores at a time (tools/setup.sh runs four per core) the waiting
# tests fill the gaps without slowing the ones that compute.
cmake_host_system_information(RESULT frelk_cores QUERY NUMBER_OF_LOGICAL_CORES)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/core-slots.json @ONLY CONTENT
     "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"cores\": [{\"id\": \"0\", \"slots\": @frelk_cores@}]}]}\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/core-slots.cmake @ONLY CONTENT
     "set(CTEST_RESOURCE_SPEC_FILE \"${CMAKE_BINARY_DIR}/core-slots.json\")\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/core-slots.cmake)

function(frelk_test_uses_a_core test_name)
  set_tests_properties(${test_name} PROPERTIES RESOURCE_GROUPS cores:1)
endfunction()

# frelk_add_fuzzer(name SOURCES ... LIBS ... CORPUS dir)
# With FRELK_FUZZ a libFuzzer binary with a timed smoke run on a scratch copy of the corpus;
# otherwise a replay binary that feeds every committed corpus file once, as a regression test.
function(frelk_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(FRELK_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env
                     ${CMAKE_SOURCE_DIR}/fuzz/smoke.sh $<TARGET_FILE:${name}> ${ARG_CORPUS} ${scratch}
                     ${FRELK_FUZZ_SMOKE_SECONDS})
    math(EXPR smoke_limit "${FRELK_FUZZ_SMOKE_SECONDS} + 300")
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${smoke_limit})
    frelk_test_uses_a_core(${name})
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    add_test(NAME ${name} COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz-replay TIMEOUT 120)
    frelk_test_uses_a_core(${name})
  endif()
endfunction()
