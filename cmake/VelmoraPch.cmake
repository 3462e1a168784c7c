# Precompiled headers shared across targets: the heavy header sets (the standard library,
# nlohmann/json, spdlog and fmt; Boost.Asio and Beast; GoogleTest) are parsed once per build
# instead of once per source file. Every target of one kind reuses the same precompiled
# header, so all of them are built with the same flags.
set(VELMORA_PCH_COMMON
  <algorithm> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex> <optional>
  <string> <string_view> <thread> <variant> <vector>
  <nlohmann/json.hpp> <spdlog/spdlog.h> <fmt/format.h>
  <boost/asio.hpp> <boost/beast/core.hpp> <boost/beast/http.hpp> <boost/beast/websocket.hpp>)

add_library(velmora_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
target_link_libraries(velmora_pch PRIVATE nlohmann_json::nlohmann_json spdlog::spdlog Boost::headers)
target_precompile_headers(velmora_pch PRIVATE ${VELMORA_PCH_COMMON})

function(velmora_use_shared_pch target)
  target_precompile_headers(${target} REUSE_FROM velmora_pch)
endfunction()

if(BUILD_TESTING)
  add_library(velmora_test_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
  target_link_libraries(velmora_test_pch PRIVATE nlohmann_json::nlohmann_json spdlog::spdlog
                                                 Boost::headers GTest::gtest GTest::gmock)
  target_precompile_headers(velmora_test_pch PRIVATE ${VELMORA_PCH_COMMON} <gtest/gtest.h>
                                                     <gmock/gmock.h>)
endif()

function(velmora_use_test_pch target)
  target_precompile_headers(${target} REUSE_FROM velmora_test_pch)
endfunction()
