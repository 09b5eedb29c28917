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
#                 [TSAN_OPTIONS options])
# One GoogleTest executable, run as one CTest test. Label "gui" marks tests that need a display,
# "threaded" those that also run under ThreadSanitizer. WRAPPER runs the executable through a
# command (umockdev-wrapper for the tests that need its USB bus); TSAN_OPTIONS are added to the
# ThreadSanitizer options of a FRELK_SANITIZE=thread build.
function(frelk_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;TSAN_OPTIONS" "SOURCES;LIBS;LABELS;WRAPPER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  # Named by its target, a test runs through the cross-compiling emulator (wine) when there is one.
  if(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${name}> --gtest_brief=1)
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                       ENVIRONMENT "FRELK_ARTIFACTS_DIR=${FRELK_ARTIFACTS_DIR}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  # GUI tests share one X display; simulated clicks land on whatever window is on top, so two
  # of them must never run at the same time.
  if("gui" IN_LIST ARG_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK x-display)
  endif()
  if(ARG_TSAN_OPTIONS AND "thread" IN_LIST FRELK_SANITIZE)
    set_tests_properties(${name} PROPERTIES
                         ENVIRONMENT_MODIFICATION "TSAN_OPTIONS=string_append::${ARG_TSAN_OPTIONS}")
  endif()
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
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 900)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    add_test(NAME ${name} COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz-replay TIMEOUT 120)
  endif()
endfunction()
