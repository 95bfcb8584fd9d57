# The test build's replay of the JSON reader and evaluator fuzz targets
# over the seeds jsonschema_fuzz_seeds writes from the official test suite
# (a fixture), each target built as a plain executable
# (velmora_fuzz_replay). Included only when the suite is there.
set(jsonschema_fuzz_seeds ${CMAKE_CURRENT_BINARY_DIR}/fuzz-seeds)
add_executable(jsonschema_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/jsonschema_fuzz_seeds.cpp)
target_link_libraries(jsonschema_fuzz_seeds PRIVATE platform_json)
add_test(NAME jsonschema_fuzz_seeds
         COMMAND jsonschema_fuzz_seeds ${VELMORA_JSONSCHEMA_SUITE}/tests
                 ${jsonschema_fuzz_seeds}/jsonschema ${jsonschema_fuzz_seeds}/json_reader)
set_tests_properties(jsonschema_fuzz_seeds PROPERTIES FIXTURES_SETUP jsonschema_fuzz_seeds
                                                      TIMEOUT ${VELMORA_TEST_TIMEOUT})

velmora_fuzz_replay(json_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/json_reader_fuzz.cpp platform_json)
velmora_fuzz_replay(jsonschema_fuzz ${CMAKE_CURRENT_LIST_DIR}/jsonschema_fuzz.cpp jsonschema)
foreach(target json_reader jsonschema)
  add_test(NAME ${target}_fuzz_replay
           COMMAND ${target}_fuzz_replay ${jsonschema_fuzz_seeds}/${target})
  set_tests_properties(${target}_fuzz_replay PROPERTIES FIXTURES_REQUIRED jsonschema_fuzz_seeds
                                                        TIMEOUT ${VELMORA_TEST_TIMEOUT})
endforeach()
set_tests_properties(jsonschema_fuzz_replay PROPERTIES
                     ENVIRONMENT VELMORA_FUZZ_REMOTES=${VELMORA_JSONSCHEMA_SUITE}/remotes)
