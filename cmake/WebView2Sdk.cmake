# The WebView2 SDK for the Windows desktop program, fetched from NuGet at
# configure time by `dotnet restore` into the build folder; nothing of it is
# committed. Defines the target webview2_sdk (headers, MinGW additions) and
# LUMORA_WEBVIEW2_LOADER_DLL, or sets LUMORA_WEBVIEW2_FOUND to FALSE with a
# message saying why. With CI set in the environment that message is an
# error: CI must not pass without the desktop program.
set(LUMORA_WEBVIEW2_VERSION 1.0.2903.40)
set(LUMORA_WEBVIEW2_FOUND FALSE)

function(lumora_webview2_missing)
  string(CONCAT text ${ARGV})
  if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "")
    message(FATAL_ERROR "${text}")
  endif()
  message(STATUS "${text}")
endfunction()

function(lumora_webview2_restore sdk_dir)
  find_program(LUMORA_DOTNET dotnet)
  if(NOT LUMORA_DOTNET)
    lumora_webview2_missing("lumora.exe skipped: `dotnet` is not installed, and the WebView2 SDK comes from NuGet through it")
    return()
  endif()
  # The target framework of the restore project only has to be one the
  # installed SDK knows: its own.
  execute_process(COMMAND "${LUMORA_DOTNET}" --version OUTPUT_VARIABLE dotnet_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE version_rc)
  string(REGEX MATCH "^[0-9]+" dotnet_major "${dotnet_version}")
  if(NOT version_rc EQUAL 0 OR NOT dotnet_major)
    lumora_webview2_missing("lumora.exe skipped: `dotnet --version` failed (${version_rc}): ${dotnet_version}")
    return()
  endif()
  message(STATUS "Fetching the WebView2 SDK ${LUMORA_WEBVIEW2_VERSION} from NuGet (dotnet restore)")
  set(project_dir "${CMAKE_BINARY_DIR}/webview2-restore")
  file(WRITE "${project_dir}/webview2-restore.csproj"
    "<Project Sdk=\"Microsoft.NET.Sdk\">\n"
    "  <PropertyGroup><TargetFramework>net${dotnet_major}.0</TargetFramework></PropertyGroup>\n"
    "  <ItemGroup><PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${LUMORA_WEBVIEW2_VERSION}]\" /></ItemGroup>\n"
    "</Project>\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            "${LUMORA_DOTNET}" restore "${project_dir}/webview2-restore.csproj" --packages "${CMAKE_BINARY_DIR}/nuget"
    RESULT_VARIABLE restore_rc OUTPUT_VARIABLE restore_out ERROR_VARIABLE restore_err)
  if(NOT restore_rc EQUAL 0 OR NOT EXISTS "${sdk_dir}/include/WebView2.h")
    lumora_webview2_missing("lumora.exe skipped: dotnet restore of Microsoft.Web.WebView2 ${LUMORA_WEBVIEW2_VERSION} failed:\n"
                   "${restore_out}${restore_err}")
  endif()
endfunction()

set(webview2_sdk_dir "${CMAKE_BINARY_DIR}/nuget/microsoft.web.webview2/${LUMORA_WEBVIEW2_VERSION}/build/native")
if(NOT EXISTS "${webview2_sdk_dir}/include/WebView2.h")
  lumora_webview2_restore("${webview2_sdk_dir}")
endif()

if(EXISTS "${webview2_sdk_dir}/include/WebView2.h")
  set(LUMORA_WEBVIEW2_FOUND TRUE)
  set(LUMORA_WEBVIEW2_LOADER_DLL "${webview2_sdk_dir}/x64/WebView2Loader.dll")
  # What MinGW lacks to read the SDK, made from the SDK's own header: the
  # include name it uses for EventToken.h (Debian's file is lower-case), and
  # __uuidof for every interface, from the GUIDs the header declares.
  set(webview2_generated "${CMAKE_BINARY_DIR}/generated/webview2")
  file(WRITE "${webview2_generated}/EventToken.h" "#pragma once\n#include <eventtoken.h>\n")
  add_custom_command(
    OUTPUT "${webview2_generated}/webview2_uuids.hpp"
    COMMAND ${CMAKE_COMMAND} -DHEADER=${webview2_sdk_dir}/include/WebView2.h
            -DOPTIONS_HEADER=${webview2_sdk_dir}/include/WebView2EnvironmentOptions.h
            -DOUTPUT=${webview2_generated}/webview2_uuids.hpp
            -P ${PROJECT_SOURCE_DIR}/cmake/webview2_uuids.cmake
    DEPENDS "${webview2_sdk_dir}/include/WebView2.h" "${PROJECT_SOURCE_DIR}/cmake/webview2_uuids.cmake"
    COMMENT "Declaring the WebView2 interfaces' GUIDs for MinGW"
    VERBATIM)
  add_custom_target(webview2_uuids DEPENDS "${webview2_generated}/webview2_uuids.hpp")
  add_library(webview2_sdk INTERFACE)
  add_dependencies(webview2_sdk webview2_uuids)
  target_include_directories(webview2_sdk SYSTEM INTERFACE "${webview2_sdk_dir}/include" "${webview2_generated}")
endif()
