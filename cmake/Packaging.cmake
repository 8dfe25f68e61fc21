# Installation where Debian expects things, and the .deb package:
#   cmake --install <build> [--prefix /usr]     installs
#   cpack -G DEB   (in the build folder)        builds quorvel_<version>_<arch>.deb
# The program in bin/, the launcher that the menu entry starts (it creates the
# operator's station folder on first use), the menu entry, the icon in the hicolor
# theme (SVG and PNGs rendered from it at build time) and the manual. The station's
# own files (pictures, manual) are compiled into the program, which --init-station
# writes out.

install(PROGRAMS ${PROJECT_SOURCE_DIR}/res/desktop/quorvel-launcher DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/desktop/quorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/res/icons/128.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME quorvel.svg)
install(FILES ${PROJECT_SOURCE_DIR}/res/station/help.mht DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)

# PNG sizes of the icon, for desktops and menus that do not draw SVG icons.
add_executable(quorvel_render_icon ${PROJECT_SOURCE_DIR}/res/desktop/RenderIcon.cpp)
target_link_libraries(quorvel_render_icon PRIVATE Qt6::Gui Qt6::Svg)
set(_icon_pngs)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
  set(_png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/quorvel.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND quorvel_render_icon ${PROJECT_SOURCE_DIR}/res/icons/128.svg ${size} ${_png}
    DEPENDS quorvel_render_icon ${PROJECT_SOURCE_DIR}/res/icons/128.svg
    COMMENT "Rendering the ${size}x${size} icon")
  list(APPEND _icon_pngs ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(quorvel_icons ALL DEPENDS ${_icon_pngs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "Quorvel maintainers <maintainers@quorvel.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "School ID photo station (Quorvel 证件照)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "A desktop station for photographing a whole school for its ID photos, class by class: "
       "the roster in an embedded database, the live camera picture with a crop frame, JPEG "
       "photos stored with each student, .xls import and export, photos written out per class.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${QUORVEL_HOME_PAGE_URL}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Libraries the program links come from dpkg-shlibdeps; what Qt and GStreamer load as
# plugins (the platform plugin, SVG icons, the camera and conversion elements) and the
# CJK font and Qt's translations are named here, since no linked library leads to them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, fonts-wqy-microhei, "
    "qt6-translations-l10n")
include(CPack)
