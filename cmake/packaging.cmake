# Packages: cmake --build <build> --target package makes the Debian package
# from a Linux build. The Windows installer and zip are made in dist/.

if(NOT (UNIX AND NOT APPLE))
  return()
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zav")
set(CPACK_PACKAGE_VENDOR "${ZAV_COPYRIGHT_HOLDER}")
set(CPACK_PACKAGE_CONTACT "${ZAV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "protect single files with a password")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
# The package's folders as Debian has them, whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZAV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ZAV protects single files with a password. Drop a file on its small window,
choose where to save, type the password twice, and a protected .zav file is
written; drop a .zav file and type its password, and the original comes back
byte for byte. The command zav-cli does the same from a terminal or a script.

A .zav file only hides a file from casual reading: it is not strong
encryption (anyone who knows the format can open any file without the
password) and it has no integrity check.")
# The window's texts are Japanese; without a Japanese font they show as boxes.
if(ZAV_BUILD_GUI)
  # Besides the libraries that the programs link (found by shlibdeps, whose
  # libqt6gui6 carries the xcb platform plugin in Debian 12 and the
  # releases built from its Qt packaging): the Japanese texts of Qt's file
  # dialogs, which Qt's own packages only recommend.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
      "fonts-noto-cjk | fonts-ipafont-gothic | fonts-ipaexfont-gothic | fonts-vlgothic | fonts-takao-gothic")
  # What puts ZAV in the menus of Nautilus and Caja (Dolphin and Nemo read
  # theirs without help).
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus, caja-actions")
endif()
# No maintainer scripts: the desktop, MIME and icon databases are renewed by
# their own packages' triggers.

# The same sources give the same package: its members carry the sources'
# time, and SHA256SUMS beside it lists its checksum (cmake/cpack_release.cmake).
set(CPACK_ZAV_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_release.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/cpack_release.cmake")

include(CPack)
