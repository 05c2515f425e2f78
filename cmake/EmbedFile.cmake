# lumora_embed_file(<target> <input file> <namespace> <symbol>)
# Adds to <target> a generated source defining
#   extern const std::string_view <namespace>::<symbol>;
# holding the bytes of <input file>, regenerated when the file changes.
function(lumora_embed_file target input namespace symbol)
  get_filename_component(input "${input}" ABSOLUTE)
  string(REPLACE "::" "_" ns_part "${namespace}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${ns_part}_${symbol}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
            -DNAMESPACE=${namespace} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
