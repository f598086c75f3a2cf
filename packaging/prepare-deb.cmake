# Runs inside CPack, on the staging tree of each package before it is built.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
foreach(page ${pages})
  execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB docdirs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/lslink")
foreach(docdir ${docdirs})
  # SOURCE_DATE_EPOCH, when set, is the time: a release takes its commit's.
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE "${docdir}/changelog"
       "lslink (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
       " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
  # file(WRITE) leaves the mode to the umask; the package's must not vary.
  file(CHMOD "${docdir}/changelog" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND gzip -9n "${docdir}/changelog" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
