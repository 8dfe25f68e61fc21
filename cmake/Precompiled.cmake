# Precompiled headers: Qt's and the standard library's headers are parsed once per build
# folder instead of once per source file, which was half of each file's compile time.
# Three headers, each compiled once by a holder target and reused by every target of its
# kind:
#   engine  Qt Core and Gui, for the engine libraries (no Widgets, so an engine that
#           uses a widget without including it still fails to compile)
#   ui      engine + Qt Widgets, for the dialog and widget libraries and the program
#   test    ui + GoogleTest, for the tests (not Qt Test, whose headers test definitions
#           that differ between tests: QT_NETWORK_LIB, QT_TESTCASE_BUILDDIR)
# GCC takes a precompiled header only with the same flags, every definition it was
# compiled with the same, and no definition new that the header tests. So every target
# gets -pthread (cmake/Warnings.cmake), the holders link only the Qt modules whose
# headers they hold (a user's QT_SVG_LIB or QT_TESTLIB_LIB, which no header here tests,
# does no harm). A target that breaks the rule gets
# -Winvalid-pch, an error with -Werror. clang-tidy reads the sources without these
# headers (scripts/tidy.sh), so a missing include still shows.
option(QUORVEL_PCH "Build with precompiled headers" ON)

set(_pch_dir ${CMAKE_CURRENT_LIST_DIR}/pch)

function(_quorvel_pch_holder name header)
  set(_src ${PROJECT_BINARY_DIR}/pch/${name}.cpp)
  if(NOT EXISTS ${_src})
    file(WRITE ${_src} "// Compiles the precompiled header ${header} for the targets that reuse it.\n")
  endif()
  add_library(${name} OBJECT ${_src})
  target_link_libraries(${name} PRIVATE quorvel_warnings ${ARGN})
  target_precompile_headers(${name} PRIVATE ${_pch_dir}/${header})
endfunction()

if(QUORVEL_PCH)
  _quorvel_pch_holder(quorvel_pch_engine Engine.h Qt6::Core Qt6::Gui)
  _quorvel_pch_holder(quorvel_pch_ui Ui.h Qt6::Core Qt6::Gui Qt6::Widgets)
endif()

# quorvel_use_pch(<target> engine|ui|test)
function(quorvel_use_pch target kind)
  if(QUORVEL_PCH)
    target_precompile_headers(${target} REUSE_FROM quorvel_pch_${kind})
  endif()
endfunction()

# quorvel_use_pch_for_libs(<target> <libs...>): the ui header for a target that links a
# dialog library or Qt Widgets, else the engine header.
function(quorvel_use_pch_for_libs target)
  set(_kind engine)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "_ui$|^quorvel_app$|^quorvel_controls$|^Qt6?::Widgets$")
      set(_kind ui)
    endif()
  endforeach()
  quorvel_use_pch(${target} ${_kind})
endfunction()

