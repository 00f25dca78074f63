# The Debian package: `cpack --config build/CPackDeb.cmake` makes tarvel-for-draw_<version>_<arch>.deb
# from what `cmake --install` puts in place. Its dependencies are worked out from the programs'
# shared libraries by dpkg-shlibdeps.
#
# CPack's own module would also add a build target named "package", the name of the package
# assembly library (and CMake keeps that name for CPack wherever a CPackConfig.cmake lies in the
# build folder), so the configuration cpack reads is written here, under another name.
set(CPACK_PACKAGE_NAME tarvel-for-draw)
set(CPACK_PACKAGE_VENDOR "Tarvel For Draw developers")
set(CPACK_PACKAGE_CONTACT
    "Tarvel For Draw developers <maintainers@users.noreply.c-seed-b2e30ab7.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair damaged OpenDocument drawings")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarvel For Draw rescues OpenDocument drawings (.odg) that were cut off,\n"
    "overwritten or lost their central directory. It reads the damaged bytes\n"
    "without trusting the container's directory or size fields, salvages every\n"
    "part it can find, mends what it can and saves a well-formed copy as REC_\n"
    "and the drawing's name. The damaged file is only ever read and nothing in\n"
    "the destination is ever overwritten.\n"
    "\n"
    "This package holds the desktop wizard tarvel-draw-gui and the command line\n"
    "tarvel-draw for batches and scripts.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_GENERATOR DEB)
# What CPack's module would otherwise default.
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME})
set(CPACK_TOPLEVEL_TAG ${CMAKE_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${CPACK_PACKAGE_NAME})
set(CPACK_MODULE_PATH ${CMAKE_MODULE_PATH})
set(CPACK_CMAKE_GENERATOR "${CMAKE_GENERATOR}")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_OUTPUT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackDeb.cmake")

set(cpack_config "# Written by cmake/packaging.cmake at configure time.\n")
get_cmake_property(cpack_names VARIABLES)
foreach(name IN LISTS cpack_names)
    if(name MATCHES "^CPACK_" AND NOT name MATCHES "^CPACK_(BINARY|SOURCE)_")
        string(APPEND cpack_config "set(${name} [==[${${name}}]==])\n")
    endif()
endforeach()
file(WRITE ${CPACK_OUTPUT_CONFIG_FILE} "${cpack_config}")
