# The Debian package: cpack -G DEB in the build folder makes kadrex_<version>_<arch>.deb from
# what cmake --install installs, under /usr. Its dependencies are computed from the programs'
# shared libraries by dpkg-shlibdeps; Ghostscript (PDF and PostScript pictures, loaded at run
# time) and the caption's typeface are recommended.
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
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ghostscript, fonts-urw-base35")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
