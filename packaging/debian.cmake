# SPDX-License-Identifier: MIT
# Run by CPack on the files staged for the Debian package, before it is made:
# what only Debian's layout wants. The game goes into /usr/games; the package
# carries its changelog and lintian's overrides.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(EXISTS ${root}/bin/cutcube)  # built with a display
  file(MAKE_DIRECTORY ${root}/games)
  file(RENAME ${root}/bin/cutcube ${root}/games/cutcube)
endif()

set(doc ${root}/share/doc/cutcube)
file(COPY_FILE ${CPACK_CUTCUBE_CHANGELOG} ${doc}/changelog)
execute_process(COMMAND gzip -9n ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)

file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
file(COPY_FILE ${CPACK_CUTCUBE_OVERRIDES} ${root}/share/lintian/overrides/cutcube)
