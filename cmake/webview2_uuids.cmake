# cmake -DHEADER=<WebView2.h> -DOPTIONS_HEADER=<WebView2EnvironmentOptions.h> -DOUTPUT=<file> -P webview2_uuids.cmake
# Writes a header that includes WebView2.h and gives MinGW __uuidof for each
# interface the header declares with MIDL_INTERFACE("…"), taking the GUIDs
# from the header itself; and the runtime version the SDK targets, from the
# SDK's environment options header (which needs WRL and is not included).
file(STRINGS "${HEADER}" lines REGEX "MIDL_INTERFACE\\(\"|^[ \t]*I[A-Za-z0-9_]+ : public ")
set(declarations "")
set(guid "")
foreach(line IN LISTS lines)
  if(line MATCHES "MIDL_INTERFACE\\(\"([0-9a-fA-F]+)-([0-9a-fA-F]+)-([0-9a-fA-F]+)-([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])-([0-9a-fA-F]+)\"\\)")
    set(l "${CMAKE_MATCH_1}")
    set(w1 "${CMAKE_MATCH_2}")
    set(w2 "${CMAKE_MATCH_3}")
    set(bytes "0x${CMAKE_MATCH_4}, 0x${CMAKE_MATCH_5}")
    string(REGEX MATCHALL "[0-9a-fA-F][0-9a-fA-F]" tail "${CMAKE_MATCH_6}")
    foreach(b IN LISTS tail)
      string(APPEND bytes ", 0x${b}")
    endforeach()
    set(guid "0x${l}, 0x${w1}, 0x${w2}, ${bytes}")
  elseif(guid AND line MATCHES "^[ \t]*(I[A-Za-z0-9_]+) : public ")
    string(APPEND declarations "__CRT_UUID_DECL(${CMAKE_MATCH_1}, ${guid})\n")
    set(guid "")
  endif()
endforeach()
if(declarations STREQUAL "")
  message(FATAL_ERROR "no MIDL_INTERFACE declarations found in ${HEADER}")
endif()

file(STRINGS "${OPTIONS_HEADER}" version_line REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT version_line MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "no CORE_WEBVIEW_TARGET_PRODUCT_VERSION in ${OPTIONS_HEADER}")
endif()
set(target_version "${CMAKE_MATCH_1}")

file(WRITE "${OUTPUT}.tmp"
  "// Generated from WebView2.h by webview2_uuids.cmake.\n#pragma once\n#include <windows.h>\n#include <WebView2.h>\n\n"
  "${declarations}\n"
  "// The runtime version this SDK targets (CORE_WEBVIEW_TARGET_PRODUCT_VERSION).\n"
  "#define LUMORA_WEBVIEW2_TARGET_VERSION L\"${target_version}\"\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
