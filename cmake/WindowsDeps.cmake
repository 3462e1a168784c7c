# The header-only libraries of the Windows build, taken from Debian's packages. Only their
# own folders are put on the include path (through a folder of links made here), never
# /usr/include itself, whose other headers are Linux ones.
set(_host_include /usr/include)
set(_links ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_links})
foreach(dir boost nlohmann spdlog fmt)
  if(NOT EXISTS ${_host_include}/${dir})
    message(FATAL_ERROR "${_host_include}/${dir} is missing: run scripts/setup.sh")
  endif()
  file(CREATE_LINK ${_host_include}/${dir} ${_links}/${dir} SYMBOLIC)
endforeach()

add_library(host_headers INTERFACE)
target_include_directories(host_headers SYSTEM INTERFACE ${_links})

# For every source alike: Windows 10 and
# later (Asio picks its socket interfaces from this); the system's error messages (in the
# user's language) as UTF-8 like every other text of the log, not in the ANSI code page;
# spdlog without its compiled library, on Debian's external fmt, itself header-only here.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX BOOST_SYSTEM_USE_UTF8
                        SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)

add_library(Boost::headers INTERFACE IMPORTED)
target_link_libraries(Boost::headers INTERFACE host_headers ws2_32 mswsock)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_link_libraries(nlohmann_json::nlohmann_json INTERFACE host_headers)

add_library(spdlog::spdlog INTERFACE IMPORTED)
target_link_libraries(spdlog::spdlog INTERFACE host_headers)

include(GNUInstallDirs)

# Microsoft's WebView2 SDK, restored by scripts/setup.sh into .deps/ (the version is pinned
# there too). Only its header and WebView2Loader.dll are used: the program loads the DLL at
# run time from its own folder, so it starts, and says what is missing, without it.
set(VELMORA_WEBVIEW2_VERSION 1.0.3719.77)
set(VELMORA_WEBVIEW2_SDK ${CMAKE_SOURCE_DIR}/.deps/nuget/microsoft.web.webview2/${VELMORA_WEBVIEW2_VERSION}
    CACHE PATH "The Microsoft.Web.WebView2 package's folder")
if(NOT EXISTS ${VELMORA_WEBVIEW2_SDK}/build/native/include/WebView2.h)
  message(FATAL_ERROR "The Windows build needs Microsoft.Web.WebView2 ${VELMORA_WEBVIEW2_VERSION} "
                      "from NuGet in ${VELMORA_WEBVIEW2_SDK}: run scripts/setup.sh (it restores "
                      "the package with the .NET SDK's dotnet)")
endif()
# The header includes "EventToken.h"; mingw-w64 ships it as eventtoken.h, which the shim
# folder's one-line EventToken.h includes.
add_library(webview2_sdk INTERFACE)
target_include_directories(webview2_sdk SYSTEM INTERFACE
  ${VELMORA_WEBVIEW2_SDK}/build/native/include ${CMAKE_SOURCE_DIR}/cmake/webview2-shim)
set(VELMORA_WEBVIEW2_LOADER ${VELMORA_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll)

# `cmake --install` puts the loader beside the programs, with the package's licence (and
# its notice) named so that a reader of the folder sees what they belong to. The build
# folder gets none: the Wine tier puts its stand-in loader beside the built tunedock.exe.
install(FILES ${VELMORA_WEBVIEW2_LOADER} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES ${VELMORA_WEBVIEW2_SDK}/LICENSE.txt DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME WebView2-LICENSE.txt COMPONENT programs)
if(EXISTS ${VELMORA_WEBVIEW2_SDK}/NOTICE.txt)
  install(FILES ${VELMORA_WEBVIEW2_SDK}/NOTICE.txt DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME WebView2-NOTICE.txt COMPONENT programs)
endif()

# The Brotli reference decoder (the page's assets are embedded as Brotli streams), from
# Debian's brotli source package, which scripts/setup.sh unpacks into .deps/brotli.
set(VELMORA_BROTLI_SOURCE ${CMAKE_SOURCE_DIR}/.deps/brotli
    CACHE PATH "The brotli sources (Debian's source package, unpacked)")
if(NOT EXISTS ${VELMORA_BROTLI_SOURCE}/c/dec/decode.c)
  message(FATAL_ERROR "The Windows build needs the Brotli decoder's sources in "
                      "${VELMORA_BROTLI_SOURCE}: run scripts/setup.sh (it fetches Debian's "
                      "brotli source package)")
endif()
file(GLOB velmora_brotli_sources ${VELMORA_BROTLI_SOURCE}/c/dec/*.c
     ${VELMORA_BROTLI_SOURCE}/c/common/*.c)
add_library(velmora_brotlidec STATIC ${velmora_brotli_sources})
set_target_properties(velmora_brotlidec PROPERTIES UNITY_BUILD OFF)
target_include_directories(velmora_brotlidec SYSTEM PUBLIC ${VELMORA_BROTLI_SOURCE}/c/include)
target_compile_options(velmora_brotlidec PRIVATE -w)

# The page's assets are embedded by tools/assets/embed_assets.cpp, a program of the build
# machine: compiled here with the host's compiler, on Debian's Brotli encoder and GLib.
find_program(VELMORA_HOST_CXX NAMES c++ g++ REQUIRED)
find_program(VELMORA_HOST_PKG_CONFIG NAMES pkg-config REQUIRED)
execute_process(COMMAND ${VELMORA_HOST_PKG_CONFIG} --cflags --libs libbrotlienc glib-2.0
                OUTPUT_VARIABLE velmora_embed_flags OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE velmora_embed_result)
if(NOT velmora_embed_result EQUAL 0)
  message(FATAL_ERROR "The page's embedding needs libbrotli-dev and libglib2.0-dev on the "
                      "build machine: run scripts/setup.sh")
endif()
separate_arguments(velmora_embed_flags UNIX_COMMAND "${velmora_embed_flags}")
set(VELMORA_EMBED_ASSETS ${CMAKE_BINARY_DIR}/host-tools/embed-assets)
add_custom_command(OUTPUT ${VELMORA_EMBED_ASSETS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
  COMMAND ${VELMORA_HOST_CXX} -std=c++20 -O1 ${CMAKE_SOURCE_DIR}/tools/assets/embed_assets.cpp
          -o ${VELMORA_EMBED_ASSETS} ${velmora_embed_flags}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/assets/embed_assets.cpp
  COMMENT "Building embed-assets for the build machine"
  VERBATIM)
add_custom_target(embed-assets-host DEPENDS ${VELMORA_EMBED_ASSETS})
