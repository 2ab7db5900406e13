# cmake --install and the Debian package (cpack -G DEB).
#
# GNU install directories under CMAKE_INSTALL_PREFIX:
#   bin/                              Burnix, burnix-cli
#   <libdir>/burnix/                  libTarvix.so, libDLPortIO.so (and the project's own
#                                     libEasyUSB.so when that target is built), found
#                                     through the programs' relative run path
#   <libdir>/burnix/vendor/           where a USB adapter vendor's libEasyUSB.so goes;
#                                     libTarvix.so searches it before its own folder
#   share/applications/burnix.desktop, share/icons/hicolor/*/apps/burnix.png,
#   share/metainfo/com.velmora.burnix.metainfo.xml,
#   share/man/man1/burnix-cli.1.gz, Burnix.1.gz, share/doc/burnix/ (README, pictures,
#                                     copyright, changelog.gz)
#   lib/udev/rules.d/60-burnix.rules  (BURNIX_UDEV_RULES_DIR)
# The simulators and the tests are never installed: only the targets named here are.
# The Debian package installs the same files under /usr, whatever the prefix.
#
# Included at the end of the top-level CMakeLists.txt, when every target exists.
include(GNUInstallDirs)

# Burnix's own libraries lie in a folder of their own below the multiarch library folder
# (lib/x86_64-linux-gnu/burnix on Debian) whatever the prefix, so that a build for
# /usr/local lays its files out as the Debian package does (GNUInstallDirs gives lib/
# outside /usr).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_burnix_libdir "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
else()
  set(_burnix_libdir "${CMAKE_INSTALL_LIBDIR}")
endif()
set(BURNIX_PRIVATE_LIBDIR "${_burnix_libdir}/burnix" CACHE STRING
    "Folder (relative to the prefix) of Burnix's own libraries")
set(BURNIX_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Folder (relative to the prefix) of the device rule")
set(BURNIX_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/burnix")
set(BURNIX_DOC_FULL_DIR "${CMAKE_INSTALL_FULL_DATAROOTDIR}/doc/burnix")

foreach(_dir PRIVATE_LIBDIR UDEV_RULES_DIR)
  if(IS_ABSOLUTE "${BURNIX_${_dir}}")
    set(BURNIX_${_dir}_FULL "${BURNIX_${_dir}}")
  else()
    set(BURNIX_${_dir}_FULL "${CMAKE_INSTALL_PREFIX}/${BURNIX_${_dir}}")
  endif()
endforeach()
set(BURNIX_PRIVATE_FULL_LIBDIR "${BURNIX_PRIVATE_LIBDIR_FULL}")
set(BURNIX_UDEV_RULES_FULL_DIR "${BURNIX_UDEV_RULES_DIR_FULL}")

# The programs find libTarvix.so through a run path relative to their own folder, so an
# installed tree works wherever it lies and needs no LD_LIBRARY_PATH; libTarvix.so has
# "$ORIGIN/vendor:$ORIGIN" (portlib/CMakeLists.txt) for the libraries it loads by name.
#
# No run path may hold an empty entry: the loader searches the current directory for it,
# so a program started elsewhere would load a library planted in that folder. CMake's own
# change of a run path at install time needs the build tree's run path padded to the
# installed one's length, and pads it with empty entries. So the programs are linked
# with a build-tree run path that leaves that room without any: the build's lib/ with
# its last slash repeated (the loader drops trailing slashes), and the install step
# writes the installed run path over it.
file(RELATIVE_PATH _bin_to_private "${CMAKE_INSTALL_FULL_BINDIR}" "${BURNIX_PRIVATE_LIBDIR_FULL}")
file(RELATIVE_PATH _bin_to_build_lib "${BURNIX_BIN_DIR}" "${BURNIX_LIB_DIR}")
set(_installed_rpath "$ORIGIN/${_bin_to_private}")
set(_build_rpath "$ORIGIN/${_bin_to_build_lib}")
string(LENGTH "${_installed_rpath}" _installed_length)
string(LENGTH "${_build_rpath}" _build_length)
while(_build_length LESS _installed_length)
  string(APPEND _build_rpath "/")
  math(EXPR _build_length "${_build_length} + 1")
endwhile()
foreach(_program burnix-cli Burnix)
  if(TARGET ${_program})
    set_target_properties(${_program} PROPERTIES
      BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${_build_rpath}")
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(CODE "file(RPATH_CHANGE
  FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_program}\"
  OLD_RPATH \"${_build_rpath}\" NEW_RPATH \"${_installed_rpath}\")")
  endif()
endforeach()
install(TARGETS Tarvix portdriver_dlportio LIBRARY DESTINATION ${BURNIX_PRIVATE_LIBDIR})
# The project's own libEasyUSB.so for kernel I2C adapters, when it is part of the build.
if(TARGET easyusb_i2c)
  install(TARGETS easyusb_i2c LIBRARY DESTINATION ${BURNIX_PRIVATE_LIBDIR})
endif()
install(DIRECTORY DESTINATION ${BURNIX_PRIVATE_LIBDIR}/vendor)

set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${_packaging}/udev/60-burnix.rules DESTINATION ${BURNIX_UDEV_RULES_DIR})

if(TARGET Burnix)
  install(FILES ${_packaging}/burnix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_packaging}/com.velmora.burnix.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The icon is the program's own mark, drawn at each size (scripts/screenshots.sh).
  install(DIRECTORY ${_packaging}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "burnix.png")
endif()

# Manual pages, with this build's folders, compressed as Debian keeps them.
find_program(BURNIX_GZIP gzip REQUIRED)
set(_man_pages burnix-cli)
if(TARGET Burnix)
  list(APPEND _man_pages Burnix)
endif()
set(_man_outputs)
function(burnix_man_page page folder)
  set(_page_file ${folder}/${page}.1)
  configure_file(${_packaging}/man/${page}.1.in ${_page_file} @ONLY)
  add_custom_command(OUTPUT ${_page_file}.gz
    COMMAND ${BURNIX_GZIP} -9 -n -c ${_page_file} > ${_page_file}.gz
    DEPENDS ${_page_file}
    COMMENT "Compressing the manual page ${_page_file}")
  set(_man_outputs ${_man_outputs} ${_page_file}.gz PARENT_SCOPE)
endfunction()
foreach(_page ${_man_pages})
  burnix_man_page(${_page} ${CMAKE_BINARY_DIR}/man)
  install(FILES ${CMAKE_BINARY_DIR}/man/${_page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The Debian package installs under /usr whatever prefix this build was configured for
# (that one is cmake --install's). When it is another, the manual pages are made a second
# time with the folders the package has, and the package takes those: a script of CPack's
# puts them in place of the others in its staging folder before it packs
# (cmake/BurnixPackageManPages.cmake).
set(BURNIX_PACKAGE_PREFIX /usr)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL BURNIX_PACKAGE_PREFIX)
  foreach(_dir PRIVATE_LIBDIR UDEV_RULES_DIR)
    if(IS_ABSOLUTE "${BURNIX_${_dir}}")
      set(_package_${_dir} "${BURNIX_${_dir}}")
    else()
      set(_package_${_dir} "${BURNIX_PACKAGE_PREFIX}/${BURNIX_${_dir}}")
    endif()
  endforeach()
  block()
    set(BURNIX_PRIVATE_FULL_LIBDIR "${_package_PRIVATE_LIBDIR}")
    set(BURNIX_UDEV_RULES_FULL_DIR "${_package_UDEV_RULES_DIR}")
    set(BURNIX_DOC_FULL_DIR "${BURNIX_PACKAGE_PREFIX}/${BURNIX_DOC_DIR}")
    foreach(_page ${_man_pages})
      burnix_man_page(${_page} ${CMAKE_BINARY_DIR}/man-package)
    endforeach()
    set(_man_outputs ${_man_outputs} PARENT_SCOPE)
  endblock()
  set(CPACK_BURNIX_PACKAGE_MAN_PAGES)
  foreach(_page ${_man_pages})
    list(APPEND CPACK_BURNIX_PACKAGE_MAN_PAGES ${CMAKE_BINARY_DIR}/man-package/${_page}.1.gz)
  endforeach()
  set(CPACK_BURNIX_PACKAGE_MAN_DIR ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/BurnixPackageManPages.cmake)
endif()
# The copyright file and the changelog that Debian keeps beside every package's
# documentation (the changelog compressed, as the manual pages).
set(_changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
  COMMAND ${BURNIX_GZIP} -9 -n -c ${_packaging}/deb/changelog > ${_changelog}
  DEPENDS ${_packaging}/deb/changelog
  COMMENT "Compressing the changelog")
list(APPEND _man_outputs ${_changelog})
install(FILES ${_packaging}/deb/copyright ${_changelog} DESTINATION ${BURNIX_DOC_DIR})
add_custom_target(burnix_man_pages ALL DEPENDS ${_man_outputs})

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${BURNIX_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${BURNIX_DOC_DIR}/docs
        FILES_MATCHING PATTERN "*.png" PATTERN "*.schema.json")

# ---- The Debian package ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME burnix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora Electronics Co., Ltd.")
set(CPACK_PACKAGE_CONTACT "Velmora Electronics <support@velmora.example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "flash programmer for display controllers and 24Cxx EEPROMs")
# Lines of at most 79 characters, as Debian's description field wants them.
set(CPACK_PACKAGE_DESCRIPTION
    "Burnix programs the flash of RV310, LZ740 and LZ520-2 display controllers and
24Cxx EEPROMs through a parallel-port or USB adapter, or through the WR310
single writer on a serial port. The package holds the window Burnix,
burnix-cli for scripts and production lines, the port library with the ppdev
port driver's library, the I2C adapter library for the USB path, and the
device rule that gives the adapters to the groups lp, dialout and i2c.")
# Debian packages install under /usr (the manual pages above are made for it).
set(CPACK_PACKAGING_INSTALL_PREFIX ${BURNIX_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmora.example.com")
# Run-time dependencies from the binaries (dpkg-shlibdeps); libTarvix.so is the
# package's own and is found in its private folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "kmod, udev, libusb-1.0-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_packaging}/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
