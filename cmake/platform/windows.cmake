# The Windows backend's build settings (MinGW-w64 cross build, tested under
# Wine): what the libraries' platform/windows/ folders need beyond them.

# Cross builds see only the MinGW sysroot; nlohmann's header is taken from
# the host through a private include folder.
set(third_party_include "${CMAKE_BINARY_DIR}/third_party_include")
file(MAKE_DIRECTORY "${third_party_include}")
file(CREATE_LINK /usr/include/nlohmann "${third_party_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${third_party_include}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
# The programs' icon and version resources.
include(WindowsResources)
# The static C++ runtime and libsodium bring their debug sections along:
# a release program ships without them (less than half the size).
add_link_options($<$<CONFIG:Release>:-s>)
# The tests that run on Windows, under Wine by scripts/test-windows.sh.
option(LUMORA_WINDOWS_TESTS "Build the tests that run on Windows" OFF)
set(BUILD_TESTING ${LUMORA_WINDOWS_TESTS})
if(BUILD_TESTING)
  enable_testing()
  include(WindowsGoogleTest)
  # The Windows tests use no mocks, and gmock is slow to build.
  set(LUMORA_GTEST_LIBRARIES GTest::gtest GTest::gtest_main)
endif()
