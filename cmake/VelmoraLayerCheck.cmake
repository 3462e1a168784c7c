# The layer check: part of every build, before any library compiles.
velmora_write_layer_map()
file(GLOB_RECURSE velmora_checked_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/common/include/*.hpp ${CMAKE_SOURCE_DIR}/common/src/*.cpp
  ${CMAKE_SOURCE_DIR}/tunedock/src/*.hpp ${CMAKE_SOURCE_DIR}/tunedock/src/*.cpp
  ${CMAKE_SOURCE_DIR}/tabferry/src/*.hpp ${CMAKE_SOURCE_DIR}/tabferry/src/*.cpp)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/velmora_layers.ok
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${VELMORA_LAYER_MAP}
          ${CMAKE_BINARY_DIR}/velmora_layers.ok
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${VELMORA_LAYER_MAP} ${velmora_checked_sources}
  COMMENT "Checking the layers: includes, system calls, conditional compilation"
  VERBATIM)
add_custom_target(velmora_layer_check DEPENDS ${CMAKE_BINARY_DIR}/velmora_layers.ok)

# The check's own test: a table of includes, calls and conditionals it refuses or lets be.
if(BUILD_TESTING)
  add_test(NAME LayerCheck.RefusesWhatCrossesTheLayersAndNothingElse
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_layers_test.py)
  set_tests_properties(LayerCheck.RefusesWhatCrossesTheLayersAndNothingElse PROPERTIES LABELS unit)
endif()
