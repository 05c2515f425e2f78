# cpp-httplib for the Windows cross build: its header-only httplib.h from
# Debian's source package (scripts/windows/fetch-cpp-httplib.sh), fetched
# once per build folder; the same version as the Linux build's. Target:
# lumora_httplib.
set(lumora_httplib_prefix "${CMAKE_BINARY_DIR}/third_party/cpp-httplib")
execute_process(
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows/fetch-cpp-httplib.sh" "${lumora_httplib_prefix}"
  RESULT_VARIABLE lumora_httplib_result)
if(NOT lumora_httplib_result EQUAL 0)
  message(FATAL_ERROR "cpp-httplib's source could not be fetched (see above)")
endif()
add_library(lumora_httplib INTERFACE)
target_include_directories(lumora_httplib SYSTEM INTERFACE "${lumora_httplib_prefix}/include")
target_compile_definitions(lumora_httplib INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_libraries(lumora_httplib INTERFACE ws2_32)
