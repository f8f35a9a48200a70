# SPDX-License-Identifier: MIT
# cmake --install writes the files it put down in install_manifest.txt, but
# not the folders it made for them. This notes, before the first file, which
# folders of the install are not there yet, and after the last one writes
# those it made into install_folders.txt beside the manifest, deepest last,
# so that an uninstall can remove them and no other (README.md). A folder
# noted by an earlier install and still there is kept. Installs into a
# DESTDIR, as CPack's are, are not noted.
set(folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DATADIR}/applications
            ${CMAKE_INSTALL_DATADIR}/metainfo ${CMAKE_INSTALL_DOCDIR})
foreach(size 48x48 64x64 128x128 256x256 scalable)
  list(APPEND folders ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
set(record ${PROJECT_BINARY_DIR}/install_folders.txt)
install(CODE "set(cutcube_folders \"${folders}\")\nset(cutcube_record \"${record}\")")
install(CODE [[
set(cutcube_made "")
if(EXISTS "${cutcube_record}")
  file(STRINGS "${cutcube_record}" cutcube_made)
endif()
foreach(folder IN LISTS cutcube_folders)
  set(path "")
  string(REPLACE "/" ";" parts "${CMAKE_INSTALL_PREFIX}/${folder}")  # the prefix too, when it is new
  foreach(part IN LISTS parts)
    if(part STREQUAL "")
      continue()
    endif()
    string(APPEND path "/${part}")
    list(FIND cutcube_made "${path}" noted)
    if(NOT IS_DIRECTORY "${path}" AND noted EQUAL -1)
      list(APPEND cutcube_made "${path}")
    endif()
  endforeach()
endforeach()
]])
set(install_folders_kept [[
if("$ENV{DESTDIR}" STREQUAL "")
  set(kept "")
  foreach(path IN LISTS cutcube_made)
    if(IS_DIRECTORY "${path}")
      string(APPEND kept "${path}\n")
    endif()
  endforeach()
  file(WRITE "${cutcube_record}" "${kept}")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)  # a folder missing from the list above
    get_filename_component(folder "${file}" DIRECTORY)
    file(RELATIVE_PATH folder "${CMAKE_INSTALL_PREFIX}" "${folder}")
    list(FIND cutcube_folders "${folder}" listed)
    if(listed EQUAL -1)
      message(WARNING "cmake/folders.cmake does not list ${folder}: an uninstall would leave it behind")
    endif()
  endforeach()
endif()
]])
