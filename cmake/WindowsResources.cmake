# The Windows programs' own resources: the program icon (every standard
# size, drawn at build time from the same SVG as the Linux icons) and a
# VERSIONINFO block with the product, version and publisher of the
# top-level CMakeLists.txt. The installer takes the same icon.
#
#   lumora_windows_resources(<target> "<file description>")
find_program(LUMORA_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(LUMORA_IMAGEMAGICK_CONVERT convert REQUIRED)
enable_language(RC)

set(LUMORA_WINDOWS_ICON "${PROJECT_BINARY_DIR}/generated/windows/lumora.ico")
set(icon_svg "${PROJECT_SOURCE_DIR}/packaging/linux/com.lumora.desktop.svg")
set(icon_sizes 16 20 24 32 40 48 64 256)
set(icon_pngs)
foreach(size ${icon_sizes})
  list(APPEND icon_pngs "${PROJECT_BINARY_DIR}/generated/windows/icon-${size}.png")
endforeach()
add_custom_command(OUTPUT "${LUMORA_WINDOWS_ICON}"
  COMMAND "${CMAKE_COMMAND}" -DRSVG_CONVERT=${LUMORA_RSVG_CONVERT} -DCONVERT=${LUMORA_IMAGEMAGICK_CONVERT}
          -DSVG=${icon_svg} -DICO=${LUMORA_WINDOWS_ICON} "-DSIZES=${icon_sizes}"
          -P "${CMAKE_CURRENT_LIST_DIR}/windows_icon.cmake"
  DEPENDS "${icon_svg}" "${CMAKE_CURRENT_LIST_DIR}/windows_icon.cmake"
  COMMENT "Drawing lumora.ico" VERBATIM)
add_custom_target(lumora_windows_icon DEPENDS "${LUMORA_WINDOWS_ICON}")

function(lumora_windows_resources target description)
  set(LUMORA_RC_NAME "${target}")
  set(LUMORA_RC_DESCRIPTION "${description}")
  set(LUMORA_RC_ICON "${LUMORA_WINDOWS_ICON}")
  set(rc "${PROJECT_BINARY_DIR}/generated/windows/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in" "${rc}" @ONLY)
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${LUMORA_WINDOWS_ICON}")
  target_sources(${target} PRIVATE "${rc}")
  add_dependencies(${target} lumora_windows_icon)
endfunction()
