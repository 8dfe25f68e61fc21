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

# Every file is compiled with -pthread, which GStreamer's flags give its users anyway: the
# same definitions everywhere (_REENTRANT) let every target share the precompiled headers.
target_compile_options(quorvel_warnings INTERFACE -pthread)
target_link_options(quorvel_warnings INTERFACE -pthread)

# lld links the test programs (tens of megabytes with their debug information) in a
# third of the time of the default linker. QUORVEL_LINKER=bfd (or gold) chooses another.
find_program(QUORVEL_LLD ld.lld)
if(QUORVEL_LLD)
  set(_default_linker lld)
else()
  set(_default_linker "")
endif()
set(QUORVEL_LINKER "${_default_linker}" CACHE STRING "Linker for -fuse-ld= (empty: the compiler's default)")
if(QUORVEL_LINKER)
  target_link_options(quorvel_warnings INTERFACE -fuse-ld=${QUORVEL_LINKER})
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

# Helper for the library layout: every folder has an engine target, and a folder that
# also holds dialogs or widgets has a second target for them.
#   quorvel_library(<name> [ENGINE] SOURCES ... PUBLIC ... PRIVATE ...)
# An ENGINE target may link only other engine targets and libraries that are not
# Qt Widgets, so the engines stay usable without a display; configuring fails otherwise.
# Its sources are listed for the layering test, which checks their includes.
function(quorvel_library name)
  cmake_parse_arguments(ARG "ENGINE" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE quorvel_warnings ${ARG_PRIVATE})
  if(ARG_ENGINE)
    quorvel_use_pch(${name} engine)
    set_target_properties(${name} PROPERTIES QUORVEL_ENGINE ON)
    foreach(dep IN LISTS ARG_PUBLIC ARG_PRIVATE)
      if(dep MATCHES "^Qt6?::(Widgets|Test|SvgWidgets)$")
        message(FATAL_ERROR "engine target ${name} must not link ${dep}")
      endif()
      if(dep MATCHES "^quorvel_")
        get_target_property(dep_engine ${dep} QUORVEL_ENGINE)
        if(NOT dep_engine)
          message(FATAL_ERROR "engine target ${name} links ${dep}, which is not an engine target")
        endif()
      endif()
    endforeach()
    foreach(src IN LISTS ARG_SOURCES)
      set_property(GLOBAL APPEND PROPERTY QUORVEL_ENGINE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endforeach()
  else()
    quorvel_use_pch(${name} ui)
    foreach(src IN LISTS ARG_SOURCES)
      set_property(GLOBAL APPEND PROPERTY QUORVEL_UI_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endforeach()
  endif()
endfunction()
