# The parts beyond the libraries: the tests, the arena and the benchmarks,
# each built unless its option is OFF. The libraries (org_interface,
# behaviour, plugin, host and the package) need a C++ compiler and CMake
# alone. A part that lacks a package is left out of this configuration with
# one message naming the package and the part's option; the option keeps its
# value, so the part comes back at the next configure once the package is
# there. With TORVASIN_REQUIRE_PARTS a part left out is an error instead
# (tools/test.sh, which builds everything, sets it).
option(TORVASIN_BUILD_TESTS "Build the tests" ON)
option(TORVASIN_BUILD_ARENA "Build the arena, torvasin-arena" ON)
option(TORVASIN_BUILD_BENCH "Build the benchmarks" ON)
option(TORVASIN_BUILD_SERVE "Build torvasin-arena serve, the live page (natively)" ON)
option(TORVASIN_BUILD_VALIDATE "Build the plug-in validator, torvasin-validate" ON)
option(TORVASIN_REQUIRE_PARTS "Fail the configure when a part is left out for a missing package"
       OFF)

# Leaves out the part of OPTION, described by WHAT, when MISSING (a list of
# what was not found) is not empty: OPTION is OFF in this directory from here
# on, the cache keeps the user's choice.
function(torvasin_part option what missing)
  if(NOT missing)
    return()
  endif()
  list(JOIN missing ", " names)
  set(text "${what} left out (${option}): not found: ${names}")
  if(TORVASIN_REQUIRE_PARTS)
    message(FATAL_ERROR "${text}")
  endif()
  message(NOTICE "Torvasin: ${text}")
  set(${option} OFF PARENT_SCOPE)
endfunction()

# The arena: CLI11, zlib and Chart.js.
if(TORVASIN_BUILD_ARENA)
  set(missing "")
  if(CMAKE_CROSSCOMPILING)
    # CLI11 is header-only; the cross build takes Debian's headers from the
    # host (see below).
    find_path(TORVASIN_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT EXISTS "${TORVASIN_CLI11_DIR}/CLI/CLI.hpp")
      list(APPEND missing "CLI11 (Debian's libcli11-dev)")
    endif()
  else()
    find_package(CLI11 CONFIG QUIET)
    if(NOT CLI11_FOUND)
      list(APPEND missing "CLI11 (Debian's libcli11-dev)")
    endif()
  endif()
  # zlib compresses the pictures' images and the replay's frames; the Windows
  # programs link Debian's mingw build of it in.
  if(WIN32)
    set(ZLIB_USE_STATIC_LIBS ON)
  endif()
  find_package(ZLIB QUIET)
  if(NOT ZLIB_FOUND)
    if(WIN32)
      list(APPEND missing "zlib (Debian's libz-mingw-w64-dev)")
    else()
      list(APPEND missing "zlib (Debian's zlib1g-dev)")
    endif()
  endif()
  # Chart.js goes into the replay page at build time, so that the page needs
  # nothing but itself.
  find_file(TORVASIN_CHART_JS chart.min.js PATHS /usr/share/javascript/chart.js NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH)
  if(NOT EXISTS "${TORVASIN_CHART_JS}")
    list(APPEND missing "Chart.js (Debian's libjs-chart.js)")
  endif()
  torvasin_part(TORVASIN_BUILD_ARENA "the arena is" "${missing}")
endif()
# The arena's live server: cpp-httplib, natively (the Windows arena has no
# serve command).
if(TORVASIN_BUILD_SERVE AND (NOT TORVASIN_BUILD_ARENA OR CMAKE_CROSSCOMPILING))
  set(TORVASIN_BUILD_SERVE OFF)
endif()
if(TORVASIN_BUILD_SERVE)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(TORVASIN_HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
  endif()
  if(NOT TORVASIN_HTTPLIB_FOUND)
    torvasin_part(TORVASIN_BUILD_SERVE "torvasin-arena serve is"
                  "cpp-httplib (Debian's libcpp-httplib-dev)")
  endif()
endif()
# The validator: CLI11.
if(TORVASIN_BUILD_VALIDATE)
  if(CMAKE_CROSSCOMPILING)
    find_path(TORVASIN_CLI11_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT EXISTS "${TORVASIN_CLI11_DIR}/CLI/CLI.hpp")
      torvasin_part(TORVASIN_BUILD_VALIDATE "the validator is" "CLI11 (Debian's libcli11-dev)")
    endif()
  else()
    find_package(CLI11 CONFIG QUIET)
    if(NOT CLI11_FOUND)
      torvasin_part(TORVASIN_BUILD_VALIDATE "the validator is" "CLI11 (Debian's libcli11-dev)")
    endif()
  endif()
endif()
if(TORVASIN_BUILD_ARENA OR TORVASIN_BUILD_VALIDATE)
  add_library(torvasin_cli11 INTERFACE)
  if(CMAKE_CROSSCOMPILING)
    # The cross build must not search the host's /usr/include as a whole, so
    # it gets a folder holding CLI11's headers alone.
    set(cli11_include ${CMAKE_BINARY_DIR}/cli11-include)
    file(MAKE_DIRECTORY ${cli11_include})
    file(CREATE_LINK ${TORVASIN_CLI11_DIR}/CLI ${cli11_include}/CLI SYMBOLIC)
    target_include_directories(torvasin_cli11 SYSTEM INTERFACE ${cli11_include})
  else()
    target_link_libraries(torvasin_cli11 INTERFACE CLI11::CLI11)
  endif()
endif()

# The benchmarks: Google Benchmark natively. The Windows benchmark replays
# the calls that a native build recorded, from that build's tree.
if(TORVASIN_BUILD_BENCH)
  if(CMAKE_CROSSCOMPILING)
    set(TORVASIN_BENCH_REPLAYS "${PROJECT_SOURCE_DIR}/build/native/bench/GeneratedReplays.cpp"
        CACHE FILEPATH "GeneratedReplays.cpp written by a native build's torvasin_bench_replays")
    if(NOT EXISTS "${TORVASIN_BENCH_REPLAYS}")
      torvasin_part(TORVASIN_BUILD_BENCH "the Windows benchmark is"
                    "the native build's replays ${TORVASIN_BENCH_REPLAYS} (TORVASIN_BENCH_REPLAYS)")
    endif()
  else()
    find_package(benchmark QUIET)
    if(NOT benchmark_FOUND)
      torvasin_part(TORVASIN_BUILD_BENCH "the benchmarks are"
                    "Google Benchmark (Debian's libbenchmark-dev)")
    endif()
  endif()
endif()

# The tests: GoogleTest (the cross build compiles it from Debian's sources),
# and for the arena's tests Python 3 and rsvg-convert.
if(TORVASIN_BUILD_TESTS)
  set(missing "")
  if(CMAKE_CROSSCOMPILING)
    set(TORVASIN_GOOGLETEST_SOURCE /usr/src/googletest
        CACHE PATH "GoogleTest's sources, built with the cross compilers")
    if(NOT EXISTS "${TORVASIN_GOOGLETEST_SOURCE}/CMakeLists.txt")
      list(APPEND missing "GoogleTest's sources (Debian's googletest)")
    endif()
  else()
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
      list(APPEND missing "GoogleTest (Debian's libgtest-dev)")
    endif()
  endif()
  if(TORVASIN_BUILD_ARENA)
    find_program(TORVASIN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
    if(NOT EXISTS "${TORVASIN_PYTHON}")
      list(APPEND missing "python3 (Debian's python3)")
    endif()
    find_program(TORVASIN_RSVG rsvg-convert)
    if(NOT EXISTS "${TORVASIN_RSVG}")
      list(APPEND missing "rsvg-convert (Debian's librsvg2-bin)")
    endif()
  endif()
  torvasin_part(TORVASIN_BUILD_TESTS "the tests are" "${missing}")
endif()
