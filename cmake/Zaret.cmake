# zaret_unity_batches(<target> <sources>...): in a unity build, batches of
# ZARET_UNITY_BATCH files that pull the same namespaces into scope (their
# file-level "using namespace" lines): two fixture namespaces that name the
# same things would otherwise clash in one batch. A file that includes Xlib
# compiles on its own, since Xlib's macros (None, Bool, Status...) would reach
# the files after it; so does one that includes Boost's asio, whose traits
# clash with the standalone asio of the files beside it.
function(zaret_unity_batches target)
  if(NOT ZARET_UNITY)
    return()
  endif()
  set(batched)
  set(keys)
  foreach(source ${ARGN})
    file(STRINGS ${source} alone LIMIT_COUNT 1
      REGEX "#include [<\"](X11/|GL/glx|.*x11_clipboard_server\\.h|.*x11_test_display\\.h|boost/asio/|boost/beast/)")
    if(alone)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    file(STRINGS ${source} uses REGEX "^using namespace [A-Za-z_:]+;")
    list(FILTER uses EXCLUDE REGEX "namespace std")
    list(SORT uses)
    string(MAKE_C_IDENTIFIER "u${uses}" key)
    list(APPEND batched ${source})
    list(APPEND keys ${key})
  endforeach()
  set(distinct ${keys})
  list(REMOVE_DUPLICATES distinct)
  list(LENGTH distinct kinds)
  if(kinds LESS 2)
    return()
  endif()
  set(counted)
  foreach(source key IN ZIP_LISTS batched keys)
    list(APPEND counted ${key})
    set(matching ${counted})
    list(FILTER matching INCLUDE REGEX "^${key}$")
    list(LENGTH matching seen)
    math(EXPR batch "(${seen} - 1) / ${ZARET_UNITY_BATCH}")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${key}_${batch})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# zaret_library(<name> [DEPS <targets>...])
# A static library of every .cpp in the calling folder (not below it).
function(zaret_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  zaret_unity_batches(${name} ${sources})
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
# Listing the tests may take long: an instrumented executable on a loaded
# machine passes CMake's default of 5 s, and CTest then runs nothing.
function(zaret_tests prefix)
  cmake_parse_arguments(ARG "SERIAL" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_helpers.cpp)
  set(exe ${prefix}_tests)
  add_executable(${exe} ${tests} ${helpers})
  zaret_unity_batches(${exe} ${tests} ${helpers})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  zaret_test_code(${exe})
  if(ARG_SERIAL)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} PROPERTIES RUN_SERIAL TRUE)
    zaret_whole_run(${exe} serial)
  else()
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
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
  zaret_unity_batches(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
