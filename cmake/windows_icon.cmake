# Draws the SVG at each size and packs the images into one .ico (script
# mode, called by WindowsResources.cmake).
get_filename_component(folder "${ICO}" DIRECTORY)
set(pngs)
foreach(size ${SIZES})
  set(png "${folder}/icon-${size}.png")
  execute_process(COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${SVG}" COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND pngs "${png}")
endforeach()
execute_process(COMMAND "${CONVERT}" ${pngs} "${ICO}" COMMAND_ERROR_IS_FATAL ANY)
