# CPack reads this twice while it makes the Debian package. As the project's
# configuration (CPACK_PROJECT_CONFIG_FILE), before the package is written,
# it sets SOURCE_DATE_EPOCH, the time that CPack and dpkg-deb give every
# member of the package; as its post-build script (CPACK_POST_BUILD_SCRIPTS),
# it packs the package again with dpkg-deb and writes SHA256SUMS beside it.

include("${CMAKE_CURRENT_LIST_DIR}/release.cmake")

if(NOT DEFINED CPACK_PACKAGE_FILES)
  zav_source_date_epoch(epoch "${CPACK_ZAV_SOURCE_DIR}")
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
elseif(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_PACKAGE_FILES)
  # CPack's archives take the permissions of the folders it makes, and of
  # its own members, from the builder's umask. dpkg-deb packs Debian's
  # packages: members in the order of their names, owned by root, none
  # newer than SOURCE_DATE_EPOCH, with the permissions they have on disk,
  # which are made those of a umask of 022 first.
  foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND chmod -R u+w,go-w,a+rX "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build "${tree}" "${deb}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endforeach()
  # The packages are still in CPack's own folder, from which it then copies
  # them into this one.
  zav_write_sha256sums("${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS" ${CPACK_PACKAGE_FILES})
endif()
