# zaret_library(<name> [DEPS <targets>...])
# A static library of every .cpp in the calling folder (not below it).
function(zaret_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# zaret_test_code(<target>...): test code is compiled for debugging, not
# speed (-Og instead of -O2 parses the same but compiles a third faster);
# the engine libraries it links keep the build type's optimisation.
function(zaret_test_code)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Og>)
  endforeach()
endfunction()

# zaret_tests(<prefix> LIBS <targets>... [SERIAL])
# One test executable, <prefix>_tests, of every *_test.cpp and *_helpers.cpp in
# the calling folder; CTest still runs each of its tests in a process of its
# own. SERIAL keeps its tests from running beside each other (for
# process-global state such as the virtual file system or the display).
function(zaret_tests prefix)
  cmake_parse_arguments(ARG "SERIAL" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_helpers.cpp)
  set(exe ${prefix}_tests)
  add_executable(${exe} ${tests} ${helpers})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  zaret_test_code(${exe})
  if(ARG_SERIAL)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES RUN_SERIAL TRUE)
    zaret_whole_run(${exe} serial)
  else()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    zaret_whole_run(${exe} parallel)
  endif()
endfunction()

# zaret_whole_run(<test executable> serial|parallel)
# Lists the executable for scripts/whole_tests.sh, which runs each one as a
# single process (shuffled, repeated), as the client runs every subsystem:
# state one test leaves behind then reaches the next.
function(zaret_whole_run exe mode)
  set_property(GLOBAL APPEND PROPERTY ZARET_WHOLE_RUNS
    "$<TARGET_FILE:${exe}>\t${CMAKE_CURRENT_BINARY_DIR}\t${mode}")
endfunction()

# Writes build/test_executables.txt: one line per test executable, its path,
# working directory and serial|parallel, tab-separated.
function(zaret_write_whole_runs)
  get_property(runs GLOBAL PROPERTY ZARET_WHOLE_RUNS)
  list(JOIN runs "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test_executables.txt CONTENT "${content}\n")
endfunction()

# zaret_bench(<name> <sources>... LIBS <targets>...)
function(zaret_bench name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
