# The test build's replay of the API fuzz targets over their seeds:
# api_fuzz_seeds writes the seeds (a fixture), then every target runs over
# its folder, built as a plain executable (velmora_fuzz_replay).
set(api_fuzz_seeds ${CMAKE_CURRENT_BINARY_DIR}/fuzz-seeds)
add_executable(api_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/write_seeds.cpp)
add_test(NAME api_fuzz_seeds COMMAND api_fuzz_seeds ${api_fuzz_seeds})
set_tests_properties(api_fuzz_seeds PROPERTIES FIXTURES_SETUP api_fuzz_seeds
                                               TIMEOUT ${VELMORA_TEST_TIMEOUT})

velmora_fuzz_replay(contract_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/contract_reader_fuzz.cpp api_contracts)
velmora_fuzz_replay(request_binding_fuzz ${CMAKE_CURRENT_LIST_DIR}/request_binding_fuzz.cpp api)
velmora_fuzz_replay(http_session_fuzz ${CMAKE_CURRENT_LIST_DIR}/http_session_fuzz.cpp platform_http)

# TEST runs TARGET_replay over the seed folder FOLDER.
function(api_fuzz_replay_test test target folder)
  add_test(NAME ${test} COMMAND ${target}_replay ${api_fuzz_seeds}/${folder})
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED api_fuzz_seeds
                                          TIMEOUT ${VELMORA_TEST_TIMEOUT})
endfunction()
api_fuzz_replay_test(contract_reader_fuzz_replay contract_reader_fuzz contract_reader)
api_fuzz_replay_test(request_binding_fuzz_replay request_binding_fuzz request_binding)
api_fuzz_replay_test(http_session_fuzz_replay http_session_fuzz http_session)
api_fuzz_replay_test(http_session_fuzz_replay_long_trailers http_session_fuzz
                     http_session_long_trailers)
