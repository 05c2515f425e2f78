# Reads resources/bridge_contract.json (commands, shell services, events)
# at configure time and writes, from it (cmake/generate_bridge_contract.mjs):
#   <build>/generated/bridge_contract.hpp  the native tables
#   <build>/generated/bridgeContract.ts    the page's typed module, which
#     must match page/src/bridgeContract.ts (test bridge_contract_current;
#     `cmake --build build --target bridge_contract_update` copies it over).
set(LUMORA_BRIDGE_CONTRACT "${PROJECT_SOURCE_DIR}/resources/bridge_contract.json")
set(LUMORA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
set(contract_generator "${PROJECT_SOURCE_DIR}/cmake/generate_bridge_contract.mjs")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LUMORA_BRIDGE_CONTRACT}" "${contract_generator}")
find_program(LUMORA_CONTRACT_NODE node REQUIRED)
file(MAKE_DIRECTORY "${LUMORA_GENERATED_DIR}")
execute_process(
  COMMAND "${LUMORA_CONTRACT_NODE}" "${contract_generator}" "${LUMORA_BRIDGE_CONTRACT}"
          "${LUMORA_GENERATED_DIR}/bridge_contract.hpp" "${LUMORA_GENERATED_DIR}/bridgeContract.ts"
  RESULT_VARIABLE contract_result
  ERROR_VARIABLE contract_error)
if(NOT contract_result EQUAL 0)
  message(FATAL_ERROR "${contract_error}")
endif()

add_custom_target(bridge_contract_update
  COMMAND "${CMAKE_COMMAND}" -E copy "${LUMORA_GENERATED_DIR}/bridgeContract.ts"
          "${PROJECT_SOURCE_DIR}/page/src/bridgeContract.ts"
  COMMENT "Copying the generated bridge contract into the page")
