# The Debian package: cpack -G DEB in the build folder makes kadrex_<version>_<arch>.deb from
# what cmake --install installs, under /usr. Its dependencies are computed from the programs'
# shared libraries by dpkg-shlibdeps (with those loaded at first use, named below); Ghostscript
# (PDF and PostScript pictures, loaded at run time) and the caption's typeface are recommended.
set(CPACK_PACKAGE_NAME kadrex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kadrex")
set(CPACK_PACKAGE_CONTACT "Kadrex developers <kadrex@kadrex.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "crop, turn and caption photos, keeping their pictures")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "crop, turn and caption photos, keeping their pictures
 Kadrex gathers JPEG photos from names, wildcards, folders and list files,
 orders them by date and shows each in an X11 window to crop, turn and tone
 it, then asks for a caption. The edits are stored as text in the picture's
 JPEG comment; every other byte of the file stays as it was.
 .
 kadrex-export writes copies of the pictures with the edits applied, as JPEG
 or PNG, with their captions drawn in.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kadrex developers <kadrex@kadrex.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kadrex.example.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libheif and libjxl are loaded at first use (codecs/codecs_libs.cpp), not linked, so
# dpkg-shlibdeps does not see them: the packages that hold the libraries the build found are
# named in Depends (at least the version built against), beside what dpkg-shlibdeps adds.
set(loaded_depends)
foreach(lib IN LISTS KADREX_LOADED_LIBRARIES)
  get_filename_component(real ${lib} REALPATH)
  execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owner RESULT_VARIABLE result ERROR_QUIET)
  string(REGEX MATCH "^[^:, ]+" package "${owner}")
  if(NOT result EQUAL 0 OR NOT package)
    message(WARNING "no Debian package holds ${real}: the package's Depends will lack it")
    continue()
  endif()
  execute_process(COMMAND dpkg-query -W "-f=\${Version}" ${package} OUTPUT_VARIABLE version ERROR_QUIET)
  # The upstream version: without the epoch and the Debian revision.
  string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
  string(REGEX REPLACE "-[^-]*$" "" version "${version}")
  list(APPEND loaded_depends "${package} (>= ${version})")
endforeach()
list(REMOVE_DUPLICATES loaded_depends)
list(JOIN loaded_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ghostscript, fonts-urw-base35")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
