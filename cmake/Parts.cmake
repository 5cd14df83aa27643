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
option(TORVASIN_BUILD_PYTHON
       "Build the torvasin Python module and the plug-in of organisms written in Python" ON)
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

# Finds a header-only library that Debian puts in /usr/include by one of its
# headers, HEADER (as CLI/CLI.hpp), into the cached folder VAR; the cross
# build takes the host's headers too. Appends WHAT to the list named
# LIST_NAME when the header is not there.
function(torvasin_find_headers var header what list_name)
  find_path(${var} ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT EXISTS "${${var}}/${header}")
    list(APPEND ${list_name} "${what}")
    set(${list_name} "${${list_name}}" PARENT_SCOPE)
  endif()
endfunction()

# Appends to the list named LIST_NAME each of the Python modules after it that
# Python_EXECUTABLE cannot import, as Debian's python3-MODULE.
function(torvasin_python_modules list_name)
  foreach(module ${ARGN})
    execute_process(COMMAND ${Python_EXECUTABLE} -c "import ${module}" RESULT_VARIABLE failed
                    OUTPUT_QUIET ERROR_QUIET)
    if(failed)
      list(APPEND ${list_name} "${module} (Debian's python3-${module})")
    endif()
  endforeach()
  set(${list_name} "${${list_name}}" PARENT_SCOPE)
endfunction()

# The sandbox of the arena's and the validator's plug-in processes needs
# libseccomp natively on Linux (Debian's libseccomp-dev).
set(TORVASIN_SECCOMP_MISSING "")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND (TORVASIN_BUILD_ARENA OR TORVASIN_BUILD_VALIDATE))
  find_library(TORVASIN_SECCOMP_LIBRARY seccomp)
  find_path(TORVASIN_SECCOMP_INCLUDE seccomp.h)
  if(NOT EXISTS "${TORVASIN_SECCOMP_LIBRARY}" OR NOT EXISTS "${TORVASIN_SECCOMP_INCLUDE}/seccomp.h")
    set(TORVASIN_SECCOMP_MISSING "libseccomp (Debian's libseccomp-dev)")
    unset(TORVASIN_SECCOMP_LIBRARY)
  endif()
endif()
# The arena: CLI11, zlib, Chart.js and libseccomp.
if(TORVASIN_BUILD_ARENA)
  set(missing "")
  if(CMAKE_CROSSCOMPILING)
    # CLI11 is header-only; the cross build takes Debian's headers from the
    # host (see below).
    torvasin_find_headers(TORVASIN_CLI11_DIR CLI/CLI.hpp "CLI11 (Debian's libcli11-dev)" missing)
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
  # The sweep reads its experiments with toml++ (TOML) and nlohmann/json
  # (JSON, and the manifest it writes), both header-only; the cross build
  # takes Debian's headers from the host, as it does CLI11's.
  torvasin_find_headers(TORVASIN_TOMLPLUSPLUS_DIR toml++/toml.h
                        "toml++ (Debian's libtomlplusplus-dev)" missing)
  torvasin_find_headers(TORVASIN_NLOHMANN_JSON_DIR nlohmann/json.hpp
                        "nlohmann/json (Debian's nlohmann-json3-dev)" missing)
  list(APPEND missing ${TORVASIN_SECCOMP_MISSING})
  torvasin_part(TORVASIN_BUILD_ARENA "the arena is" "${missing}")
endif()
if(TORVASIN_BUILD_ARENA)
  # A folder holding those two libraries' headers alone, so that no build
  # searches the host's /usr/include as a whole for them.
  add_library(torvasin_sweep_parsers INTERFACE)
  set(parsers_include ${CMAKE_BINARY_DIR}/sweep-include)
  file(MAKE_DIRECTORY ${parsers_include})
  file(CREATE_LINK ${TORVASIN_TOMLPLUSPLUS_DIR}/toml++ ${parsers_include}/toml++ SYMBOLIC)
  file(CREATE_LINK ${TORVASIN_NLOHMANN_JSON_DIR}/nlohmann ${parsers_include}/nlohmann SYMBOLIC)
  target_include_directories(torvasin_sweep_parsers SYSTEM INTERFACE ${parsers_include})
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
# The validator: CLI11 and libseccomp.
if(TORVASIN_BUILD_VALIDATE)
  if(CMAKE_CROSSCOMPILING)
    set(missing "")
    torvasin_find_headers(TORVASIN_CLI11_DIR CLI/CLI.hpp "CLI11 (Debian's libcli11-dev)" missing)
    torvasin_part(TORVASIN_BUILD_VALIDATE "the validator is" "${missing}")
  else()
    set(missing ${TORVASIN_SECCOMP_MISSING})
    find_package(CLI11 CONFIG QUIET)
    if(NOT CLI11_FOUND)
      list(PREPEND missing "CLI11 (Debian's libcli11-dev)")
    endif()
    torvasin_part(TORVASIN_BUILD_VALIDATE "the validator is" "${missing}")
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

# Python (natively): the torvasin module over the arena, with pybind11, and
# the plug-in that plays organisms written in Python, embedding Debian's
# Python 3 (/usr/bin/python3, which has pandas). It goes with the arena,
# quietly, and is no part of the Windows build.
if(TORVASIN_BUILD_PYTHON AND (CMAKE_CROSSCOMPILING OR NOT TORVASIN_BUILD_ARENA))
  set(TORVASIN_BUILD_PYTHON OFF)
endif()
if(TORVASIN_BUILD_PYTHON)
  set(missing "")
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python of the torvasin module")
  find_package(Python 3 COMPONENTS Interpreter Development.Module Development.Embed QUIET)
  if(NOT Python_FOUND)
    list(APPEND missing "Python 3's headers and library (Debian's python3-dev)")
  else()
    set(PYBIND11_FINDPYTHON ON)
    find_package(pybind11 CONFIG QUIET)
    if(NOT pybind11_FOUND)
      list(APPEND missing "pybind11 (Debian's pybind11-dev)")
    endif()
    torvasin_python_modules(missing numpy pandas)
  endif()
  torvasin_part(TORVASIN_BUILD_PYTHON "the Python module is" "${missing}")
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
  # The notebook's test: Debian's nbconvert, its Python kernel and
  # matplotlib.
  if(TORVASIN_BUILD_PYTHON)
    find_program(TORVASIN_NBCONVERT jupyter-nbconvert PATHS /usr/bin NO_DEFAULT_PATH)
    if(NOT EXISTS "${TORVASIN_NBCONVERT}")
      list(APPEND missing "jupyter-nbconvert (Debian's jupyter-nbconvert)")
    endif()
    torvasin_python_modules(missing matplotlib ipykernel)
  endif()
  torvasin_part(TORVASIN_BUILD_TESTS "the tests are" "${missing}")
endif()
