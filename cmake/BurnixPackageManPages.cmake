# Run by CPack after it has installed the files to pack into its staging folder: puts the
# manual pages made for the package's prefix in place of the ones made for the build's
# own prefix (see BurnixInstall.cmake). The variables come from CPackConfig.cmake.
set(_dest "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_BURNIX_PACKAGE_MAN_DIR}")
if(NOT IS_DIRECTORY "${_dest}")
  message(FATAL_ERROR "the package's manual pages have no folder ${_dest}")
endif()
foreach(_page IN LISTS CPACK_BURNIX_PACKAGE_MAN_PAGES)
  get_filename_component(_name "${_page}" NAME)
  if(NOT EXISTS "${_dest}/${_name}")
    message(FATAL_ERROR "the package holds no ${_name} to replace")
  endif()
  file(COPY_FILE "${_page}" "${_dest}/${_name}")
endforeach()
