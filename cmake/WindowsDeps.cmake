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
