# One interface target that carries the warning flags and sanitizer options;
# every library, executable, test and benchmark links it.
add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-qual -Wformat=2 -Wimplicit-fallthrough
  # clang (the fuzz build) knows shadowing warnings only under other names.
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local>)
if(QUORVEL_WERROR)
  target_compile_options(quorvel_warnings INTERFACE -Werror)
endif()

# Sanitizer builds: -O1 and line tables only (after the build type's flags, so they
# win), which is what the reports need and compiles a third faster than -O2 -g.
if(NOT QUORVEL_SANITIZE STREQUAL "")
  target_compile_options(quorvel_warnings INTERFACE -O1 -g1)
endif()
if(QUORVEL_SANITIZE STREQUAL "address")
  target_compile_options(quorvel_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(quorvel_warnings INTERFACE -fsanitize=address,undefined)
elseif(QUORVEL_SANITIZE STREQUAL "thread")
  target_compile_options(quorvel_warnings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quorvel_warnings INTERFACE -fsanitize=thread)
elseif(NOT QUORVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUORVEL_SANITIZE must be '', 'address' or 'thread'")
endif()

# Fuzzing: everything gets libFuzzer's coverage instrumentation and ASan+UBSan, so a
# fault anywhere on a target's path stops the run; fuzz/ links the fuzzer's main.
if(QUORVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUORVEL_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  if(NOT QUORVEL_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QUORVEL_FUZZ brings its own sanitizers; leave QUORVEL_SANITIZE empty")
  endif()
  target_compile_options(quorvel_warnings INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(quorvel_warnings INTERFACE -fsanitize=address,undefined)
endif()

# Helper for the one-library-per-folder layout.
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE quorvel_warnings ${ARG_PRIVATE})
endfunction()
