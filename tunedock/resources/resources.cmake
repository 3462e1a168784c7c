# tunedock.exe's resources: the program's icon (identifier 32512, the six sizes of the
# icon group), the version information and the application manifest. The identity is
# read from the shell configuration (shell/identity.hpp), so the two never differ.
file(READ ${TUNEDOCK_SRC}/shell/identity.hpp identity_text)
string(REGEX REPLACE "\"[ \t\r\n]+\"" "" identity_text "${identity_text}")
foreach(field ProductName AppIdentifier Version Description Maker)
  if(NOT identity_text MATCHES "k${field} *=[ \t\r\n]*\"([^\"]*)\"")
    message(FATAL_ERROR "shell/identity.hpp: no k${field}")
  endif()
  set(TUNEDOCK_${field} "${CMAKE_MATCH_1}")
endforeach()
if(NOT TUNEDOCK_Version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "shell/identity.hpp: the version ${TUNEDOCK_Version} is not major.minor.patch")
endif()
set(TUNEDOCK_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
# The maker, as the reverse-domain identifier names it (com.velmora.tunedock: velmora).
string(REPLACE "." ";" identifier_parts "${TUNEDOCK_AppIdentifier}")
list(GET identifier_parts 1 TUNEDOCK_Company)

set(TUNEDOCK_ICON_RESOURCE_FILE ${TUNEDOCK_ICON_FILE})
set(TUNEDOCK_MANIFEST_FILE ${CMAKE_CURRENT_SOURCE_DIR}/resources/tunedock.exe.manifest)
set(rc ${CMAKE_CURRENT_BINARY_DIR}/tunedock.rc)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/resources/tunedock.rc.in ${rc} @ONLY)
target_sources(tunedock PRIVATE ${rc})
# The resource compiler reads the icon and the manifest; the icon is made by the build.
set_source_files_properties(${rc} PROPERTIES
  OBJECT_DEPENDS "${TUNEDOCK_ICON_FILE};${TUNEDOCK_MANIFEST_FILE}")
add_dependencies(tunedock tunedock_icons)
