# The two programs as they ship: side by side in one folder (the bridge host copies
# `tabferry` from beside `tunedock`), their symbols and debug information split into
# `<program>.debug` files next to them. Debuggers and the sanitizers' symbolizers follow the debug link, so
# nothing is lost for a person; the bridge host copies a program of a few megabytes
# instead of one that carries its debug information, and so do the tests that start
# `tunedock`, since the build folder already has this layout.
include(GNUInstallDirs)

function(velmora_split_debug target)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

# `cmake --install build --prefix DIR` puts both programs in DIR/bin; the debug files go
# with the `debug` component only (`--component debug`), into bin/.debug/ where debuggers
# look for them.
function(velmora_install_program target)
  velmora_split_debug(${target})
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  if(CMAKE_OBJCOPY)
    install(FILES $<TARGET_FILE:${target}>.debug DESTINATION ${CMAKE_INSTALL_BINDIR}/.debug
            COMPONENT debug EXCLUDE_FROM_ALL)
  endif()
endfunction()
