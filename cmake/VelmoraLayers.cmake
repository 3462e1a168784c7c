# One library per folder, with its allowed dependencies written down once.
#
#   velmora_library(<target> ROOT <include root> FOLDER <folder under the root>
#                   SOURCES <files> [DEPENDS <velmora libraries>] [LINK <other libraries>]
#                   [SCAN <folders holding its files, when not ROOT/FOLDER>])
#
# A source of the library may include (#include "…") only headers of its own folder and of
# the libraries it DEPENDS on, each by its path from the include root; the layer check
# (tools/check_layers.py) runs as part of every build and fails it on any other include
# (one that climbs out of its library with "../" among them), on a dependency cycle, on
# system headers, calls only one operating system has, and conditional compilation outside
# the platform folders and `main`, and on a desktop toolkit's or system library's header
# outside the folders that wrap it (GTK in shell/gtk/, libpng and ICU in platform/linux/,
# the Windows SDK in platform/windows/ and shell/win32/), and on a header of a third-party
# library (<nlohmann/…>, <boost/…>, <spdlog/…>) in a library whose LINK does not list it.

set(VELMORA_LAYER_MAP "${CMAKE_BINARY_DIR}/velmora_layers.txt")
set_property(GLOBAL PROPERTY VELMORA_LAYERS "")

function(velmora_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOT;FOLDER" "SOURCES;DEPENDS;LINK;SCAN")
  add_library(${target} STATIC ${arg_SOURCES})
  target_include_directories(${target} PUBLIC ${arg_ROOT})
  target_link_libraries(${target} PUBLIC ${arg_DEPENDS} ${arg_LINK})
  velmora_layer(${target} ROOT ${arg_ROOT} FOLDER ${arg_FOLDER} DEPENDS ${arg_DEPENDS}
                LINK ${arg_LINK} SCAN ${arg_SCAN})
endfunction()

#   velmora_layer(<target> ROOT <include root> FOLDER <folder> [DEPENDS …] [LINK …] [SCAN …])
#
# Writes a library into the layer map, and makes its target wait for the check, without
# making the target: for a library built some other way (the GTK shell is a module that
# takes its DEPENDS from the program when it is loaded, rather than linking copies). LINK
# names the other libraries it links, as its target_link_libraries() does; only the map
# reads them here.
function(velmora_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOT;FOLDER" "DEPENDS;LINK;SCAN")
  add_dependencies(${target} velmora_layer_check)
  if(NOT arg_SCAN)
    set(arg_SCAN "${arg_ROOT}/${arg_FOLDER}")
  endif()
  string(JOIN "," deps ${arg_DEPENDS})
  string(JOIN "," scan ${arg_SCAN})
  string(JOIN "," links ${arg_LINK})
  set_property(GLOBAL APPEND PROPERTY VELMORA_LAYERS
               "${target}|${arg_ROOT}|${arg_FOLDER}|${deps}|${scan}|${links}")
endfunction()

# Writes the map the check reads; called once every library is declared.
function(velmora_write_layer_map)
  get_property(layers GLOBAL PROPERTY VELMORA_LAYERS)
  string(JOIN "\n" text ${layers})
  file(GENERATE OUTPUT "${VELMORA_LAYER_MAP}" CONTENT "${text}\n")
endfunction()
