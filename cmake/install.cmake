# Installation rules for velmora, its interface and its desktop entry.
#
# velmora keeps its data/ folder beside the executable when it can, so `make install` puts it
# into a prefix the user owns: <prefix>/lib/velmora/{velmora,ui/}, a link <prefix>/bin/velmora,
# the desktop entry <prefix>/share/applications/<id>.desktop, the icon in the hicolor theme,
# the AppStream metadata and the manual page. scripts/package-deb.sh stages the same rules
# under /usr for the Debian package.
#
# This file has three uses:
#  - included from the top-level CMakeLists.txt: declares the install rules;
#  - run by the install step with VLM_INSTALL_STEP=desktop-entry: writes the desktop entry,
#    whose Exec depends on the prefix chosen then;
#  - run as `cmake -DVLM_INSTALL_MANIFEST=<install_manifest.txt> -P cmake/install.cmake`:
#    removes what that install put in place, and nothing else.

if(VLM_INSTALL_MANIFEST)
  if(NOT EXISTS "${VLM_INSTALL_MANIFEST}")
    message(FATAL_ERROR "uninstall: ${VLM_INSTALL_MANIFEST} does not exist; nothing was installed from this build")
  endif()
  file(STRINGS "${VLM_INSTALL_MANIFEST}" Installed)
  set(OwnFolders)
  foreach(File IN LISTS Installed)
    if(EXISTS "${File}" OR IS_SYMLINK "${File}")
      message(STATUS "Removing ${File}")
      file(REMOVE "${File}")
    endif()
    # Folders under lib/velmora are the program's own; shared ones (bin, share/...) stay.
    if(File MATCHES "^(.*/lib/velmora)(/.*)?/[^/]+$")
      list(APPEND OwnFolders "${CMAKE_MATCH_1}${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES OwnFolders)
  # Deepest first; a folder that still holds something (data/, say) is kept.
  list(SORT OwnFolders ORDER DESCENDING)
  foreach(Folder IN LISTS OwnFolders)
    file(GLOB Left "${Folder}/*" "${Folder}/.*")
    if(IS_DIRECTORY "${Folder}" AND NOT Left)
      file(REMOVE_RECURSE "${Folder}")
    endif()
  endforeach()
  return()
endif()

if(VLM_INSTALL_STEP STREQUAL "desktop-entry")
  set(Program "${CMAKE_INSTALL_PREFIX}/bin/velmora")
  # Exec is quoted as a whole when the path holds a character the desktop entry reserves
  # (a space, say), so that it stays one word; inside the quotes ", `, $ and \ are escaped,
  # and every \ is doubled once more for the file's syntax. %u hands over the velmora://
  # address the entry is opened with.
  set(Exec "${Program}")
  if(Program MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" Exec "${Program}")
    string(REPLACE "\\" "\\\\" Exec "${Exec}")
    set(Exec "\"${Exec}\"")
  endif()
  file(WRITE "${VLM_STAGING_DIR}/${VLM_APP_ID}.desktop"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Velmora\n"
    "GenericName=Job Listings\n"
    "Comment=Job listings, saved jobs and notes\n"
    "Exec=${Exec} %u\n"
    "Icon=${VLM_APP_ID}\n"
    "Terminal=false\n"
    "Categories=Office;\n"
    "Keywords=jobs;career;employment;vacancies;\n"
    "StartupNotify=true\n"
    "StartupWMClass=velmora\n"
    "MimeType=x-scheme-handler/velmora;\n")
  file(INSTALL "${VLM_STAGING_DIR}/${VLM_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
  return()
endif()

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Where velmora is installed; must be writable by its user" FORCE)
endif()

install(TARGETS velmora RUNTIME DESTINATION lib/velmora COMPONENT velmora)
# The interface as the build tree serves it: the page, its images and the icon font.
install(FILES
  ${PROJECT_BINARY_DIR}/ui/index.html
  ${PROJECT_BINARY_DIR}/ui/app-icon.png
  ${PROJECT_BINARY_DIR}/ui/official-logo.png
  ${PROJECT_BINARY_DIR}/ui/fontawesome.ttf
  DESTINATION lib/velmora/ui COMPONENT velmora)

# A relative link, so that the installed tree can be moved as a whole; velmora resolves
# it to find its own folder.
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install-link)
file(CREATE_LINK ../lib/velmora/velmora ${PROJECT_BINARY_DIR}/install-link/velmora SYMBOLIC)
install(FILES ${PROJECT_BINARY_DIR}/install-link/velmora DESTINATION bin COMPONENT velmora)

# The desktop entry, the icon, the AppStream metadata and the manual page, under the
# application's id.
install(CODE "
  set(VLM_INSTALL_STEP desktop-entry)
  set(VLM_APP_ID ${VLM_APP_ID})
  set(VLM_STAGING_DIR \"${PROJECT_BINARY_DIR}/install-staging\")
  include(\"${CMAKE_CURRENT_LIST_FILE}\")
  unset(VLM_INSTALL_STEP)
" COMPONENT velmora)
install(FILES ${PROJECT_SOURCE_DIR}/ui/src/app-icon.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME ${VLM_APP_ID}.svg COMPONENT velmora)
foreach(Size IN LISTS VLM_ICON_SIZES)
  install(FILES ${PROJECT_BINARY_DIR}/icons/${Size}/${VLM_APP_ID}.png
          DESTINATION share/icons/hicolor/${Size}x${Size}/apps COMPONENT velmora)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${VLM_APP_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT velmora)
install(FILES ${PROJECT_BINARY_DIR}/man/velmora.1.gz DESTINATION share/man/man1 COMPONENT velmora)
