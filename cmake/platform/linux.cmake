# The Linux backend's build settings: what the libraries' platform/linux/
# folders need beyond them.
find_package(nlohmann_json 3.10 REQUIRED)
include(CTest)
if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  set(LUMORA_GTEST_LIBRARIES GTest::gtest GTest::gtest_main GTest::gmock)
endif()
