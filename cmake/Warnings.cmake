# One interface target that carries the warning flags and sanitizer options;
# every library, executable, test and benchmark links it.
add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-qual -Wformat=2 -Wimplicit-fallthrough)
if(QUORVEL_WERROR)
  target_compile_options(quorvel_warnings INTERFACE -Werror)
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

# Helper for the one-library-per-folder layout.
function(quorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE quorvel_warnings ${ARG_PRIVATE})
endfunction()
