# The install's own record of what it put under its prefix, so that
# `./mode13 uninstall PREFIX` removes exactly that: the files, then the folders the
# install made, where they are empty again. The install runs this twice:
#   MODE13_MANIFEST_STEP begin  before the first file: which of the layout's folders
#                               (MODE13_LAYOUT_DIRS) are missing, and so made by it;
#   MODE13_MANIFEST_STEP end    after the last: the record, MODE13_MANIFEST, written
#                               into the prefix, listing itself.
# Paths in the record are relative to the prefix, so that it names nothing outside it.
# An install over an earlier one keeps the earlier record's files that are still there
# and the folders it made.
set(mode13_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(mode13_record "${mode13_root}/${MODE13_MANIFEST}")

if(MODE13_MANIFEST_STEP STREQUAL "begin")
  set(MODE13_MADE_DIRS "")
  set(MODE13_EARLIER_FILES "")
  foreach(dir IN LISTS MODE13_LAYOUT_DIRS)
    if(NOT IS_DIRECTORY "${mode13_root}/${dir}")
      list(APPEND MODE13_MADE_DIRS "${dir}")
    endif()
  endforeach()
  if(EXISTS "${mode13_record}")
    file(STRINGS "${mode13_record}" earlier)
    foreach(line IN LISTS earlier)
      if(line MATCHES "^dir (.+)$")
        list(APPEND MODE13_MADE_DIRS "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^file (.+)$" AND EXISTS "${mode13_root}/${CMAKE_MATCH_1}")
        list(APPEND MODE13_EARLIER_FILES "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
elseif(MODE13_MANIFEST_STEP STREQUAL "end")
  set(files "${MODE13_EARLIER_FILES}")
  foreach(path IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    file(RELATIVE_PATH relative "${mode13_root}" "${path}")
    list(APPEND files "${relative}")
  endforeach()
  list(APPEND files "${MODE13_MANIFEST}")
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(dirs "${MODE13_MADE_DIRS}")
  list(REMOVE_DUPLICATES dirs)
  list(SORT dirs)
  string(CONCAT text "# What mode13 ${MODE13_VERSION} installed under this prefix; `./mode13 uninstall PREFIX`\n"
           "# removes these files, then these folders where they are empty.\n")
  foreach(relative IN LISTS files)
    string(APPEND text "file ${relative}\n")
  endforeach()
  foreach(relative IN LISTS dirs)
    string(APPEND text "dir ${relative}\n")
  endforeach()
  message(STATUS "Installing: ${mode13_record}")
  file(WRITE "${mode13_record}" "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${mode13_record}")
else()
  message(FATAL_ERROR "install_manifest.cmake: MODE13_MANIFEST_STEP is begin or end")
endif()
