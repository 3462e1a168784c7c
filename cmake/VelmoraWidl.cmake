# WinRT declarations of our own, compiled from IDL by widl (Debian's mingw-w64-tools) into
# a C++ header at build time; widl computes the IIDs of the generic instantiations itself.
#
#   velmora_widl(<target> IDL <file.idl> [IMPORTS <imported .idl files>])
#
# makes <target>, an interface library whose users get the generated <name>.h (in a folder
# of the build) and the IDL's own folder (the hand-written headers the generated one
# includes) on their include path.
find_program(VELMORA_WIDL NAMES x86_64-w64-mingw32-widl widl)
if(NOT VELMORA_WIDL)
  message(FATAL_ERROR "widl is missing: run scripts/setup.sh (mingw-w64-tools)")
endif()

function(velmora_widl target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "IDL" "IMPORTS")
  get_filename_component(idl ${arg_IDL} ABSOLUTE)
  get_filename_component(idl_dir ${idl} DIRECTORY)
  get_filename_component(name ${idl} NAME_WE)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(header ${out_dir}/${name}.h)
  set(imports)
  foreach(f ${arg_IMPORTS})
    get_filename_component(f ${f} ABSOLUTE)
    list(APPEND imports ${f})
  endforeach()
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${VELMORA_WIDL} --winrt --nostdinc -I ${idl_dir} -h -o ${header} ${idl}
    DEPENDS ${idl} ${imports}
    COMMENT "widl ${name}.idl"
    VERBATIM)
  add_custom_target(${target}_header DEPENDS ${header})
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_header)
  target_include_directories(${target} INTERFACE ${out_dir} ${idl_dir})
  set_property(TARGET ${target} PROPERTY VELMORA_WIDL_HEADER ${header})
endfunction()
