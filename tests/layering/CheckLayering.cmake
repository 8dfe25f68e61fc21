cmake_minimum_required(VERSION 3.25)
# Checks that no engine source includes a Qt Widgets header or a header of a dialog or
# widget target, directly. Run by CTest:
#   cmake -DLIST=<engine and ui sources file> -DWIDGETS_DIR=<QtWidgets include dir> -P CheckLayering.cmake
include(${LIST})
file(GLOB widget_headers RELATIVE ${WIDGETS_DIR} ${WIDGETS_DIR}/Q*)
set(ui_headers)
foreach(src IN LISTS UI_SOURCES)
  if(src MATCHES "/src/(.+\\.h)$")
    list(APPEND ui_headers ${CMAKE_MATCH_1})
  endif()
endforeach()

set(faults 0)
foreach(src IN LISTS ENGINE_SOURCES)
  if(NOT EXISTS ${src})
    continue()
  endif()
  file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    string(REGEX REPLACE "^QtWidgets/" "" bare "${header}")
    if(header MATCHES "^QtWidgets/" OR bare IN_LIST widget_headers OR header IN_LIST ui_headers)
      message(SEND_ERROR "${src} is engine code but includes <${header}>")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
# The database itself: the engines' own headers and the libraries' are included only by
# the database, station and roster engines (the folders that read and write the roster);
# no dialog or widget includes them, and the main window's sources include no header of
# the database engine at all (they see the roster through the roster engine).
set(db_internal "db/Recordset.h" "db/RecordsetImpl.h" "db/Backend.h" "db/RosterTable.h" "db/Schema.h"
    "db/PgBackend.h" "db/SqliteHandle.h" "db/Outbox.h" "db/ChangeListener.h" "db/StoredPhoto.h")
set(db_libraries "sqlite3.h" "libpq-fe.h")
foreach(src IN LISTS ENGINE_SOURCES UI_SOURCES)
  if(NOT EXISTS ${src} OR NOT src MATCHES "/src/([a-z]+)/([^/]+)$")
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  set(file ${CMAKE_MATCH_2})
  file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    if(header IN_LIST db_libraries AND NOT folder STREQUAL "db")
      message(SEND_ERROR "${src} includes <${header}>: only the database engine calls the database libraries")
      math(EXPR faults "${faults} + 1")
    endif()
    if(src IN_LIST UI_SOURCES AND header IN_LIST db_internal)
      message(SEND_ERROR "${src} is dialog or widget code but includes the database's own <${header}>")
      math(EXPR faults "${faults} + 1")
    endif()
    # The window: every source of the app folder but the application object, which
    # connects the station's database before the window exists.
    if(folder STREQUAL "app" AND NOT file MATCHES "^CaptureApp\\." AND NOT file STREQUAL "main.cpp"
       AND header MATCHES "^db/" AND NOT header IN_LIST ui_headers)
      message(SEND_ERROR "${src} is the main window's but includes the database's <${header}>")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH ENGINE_SOURCES checked)
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) across the layers")
endif()
message(STATUS "${checked} engine sources include no widget code; the database is included only where it belongs")
