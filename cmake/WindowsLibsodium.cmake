# libsodium for the Windows cross build: built once per build folder from
# Debian's source package (scripts/windows/build-libsodium.sh) and linked
# statically, so the programs verify updates with the same code as on Linux
# and import no DLL of it. Target: lumora_libsodium.
# A second build folder may share the first one's library.
set(LUMORA_LIBSODIUM_PREFIX "${CMAKE_BINARY_DIR}/third_party/libsodium" CACHE PATH
    "Where libsodium for MinGW-w64 is built and kept")
set(lumora_libsodium_prefix "${LUMORA_LIBSODIUM_PREFIX}")
if(NOT EXISTS "${lumora_libsodium_prefix}/lib/libsodium.a")
  message(STATUS "Building libsodium for MinGW-w64 from Debian's source package (once per build folder)")
endif()
execute_process(
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows/build-libsodium.sh" "${lumora_libsodium_prefix}"
  RESULT_VARIABLE lumora_libsodium_result)
if(NOT lumora_libsodium_result EQUAL 0)
  message(FATAL_ERROR "libsodium for MinGW-w64 could not be built (see above)")
endif()
add_library(lumora_libsodium STATIC IMPORTED)
set_target_properties(lumora_libsodium PROPERTIES
  IMPORTED_LOCATION "${lumora_libsodium_prefix}/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${lumora_libsodium_prefix}/include"
  # No dllimport: the library is linked in.
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1)
