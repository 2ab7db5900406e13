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
#   share/metainfo/com.velmora.Burnix.metainfo.xml,
#   share/man/man1/burnix-cli.1.gz, Burnix.1.gz, share/doc/burnix/ (README, pictures)
#   lib/udev/rules.d/60-burnix.rules  (BURNIX_UDEV_RULES_DIR)
# The simulators and the tests are never installed: only the targets named here are.
#
# Included at the end of the top-level CMakeLists.txt, when every target exists.
include(GNUInstallDirs)

set(BURNIX_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/burnix" CACHE STRING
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
file(RELATIVE_PATH _bin_to_private "${CMAKE_INSTALL_FULL_BINDIR}" "${BURNIX_PRIVATE_LIBDIR_FULL}")
foreach(_program burnix-cli Burnix)
  if(TARGET ${_program})
    set_target_properties(${_program} PROPERTIES INSTALL_RPATH "$ORIGIN/${_bin_to_private}")
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
  install(FILES ${_packaging}/com.velmora.Burnix.metainfo.xml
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
foreach(_page ${_man_pages})
  set(_page_file ${CMAKE_BINARY_DIR}/man/${_page}.1)
  configure_file(${_packaging}/man/${_page}.1.in ${_page_file} @ONLY)
  add_custom_command(OUTPUT ${_page_file}.gz
    COMMAND ${BURNIX_GZIP} -9 -n -c ${_page_file} > ${_page_file}.gz
    DEPENDS ${_page_file}
    COMMENT "Compressing the manual page ${_page}.1")
  list(APPEND _man_outputs ${_page_file}.gz)
  install(FILES ${_page_file}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "flash programmer for RV310, LZ740, LZ520-2 display controllers and 24Cxx EEPROMs")
set(CPACK_PACKAGE_DESCRIPTION
    "Burnix programs the flash of RV310, LZ740 and LZ520-2 display controllers and 24Cxx
EEPROMs through a parallel-port or USB adapter, or through the WR310 single writer on
a serial port. The package holds the window Burnix, burnix-cli for scripts and
production lines, the port library and the ppdev port driver's library, and the
device rule that gives the adapters to the groups lp, dialout and i2c.")
# The prefix the package installs into is the one this build was configured for, so
# that the paths in the manual pages hold.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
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
