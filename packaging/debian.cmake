# SPDX-License-Identifier: MIT
# Run by CPack on the files staged for the Debian package, before it is made:
# what only Debian's layout wants. The programs lose the sections Debian's
# own helpers strip; SDL2 is asked for at the version whose calls the windows
# and the gamepad make; the package carries its changelog.
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
foreach(program cutcube cutcube-headless)
  if(EXISTS ${root}/bin/${program})  # cutcube is built only with a display
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${root}/bin/${program}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# dpkg-shlibdeps, which CPack runs in this folder, takes these before the
# library's own symbols file, which would say 2.24 for the gamepad's
# SDL_GameControllerPath; the windows' hints are older.
file(MAKE_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY}/debian)
file(WRITE ${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local "libSDL2-2.0 0 libsdl2-2.0-0 (>= 2.24.0)\n")

set(doc ${root}/share/doc/cutcube)
file(COPY_FILE ${CPACK_CUTCUBE_CHANGELOG} ${doc}/changelog)
execute_process(COMMAND gzip -9n ${doc}/changelog COMMAND_ERROR_IS_FATAL ANY)
