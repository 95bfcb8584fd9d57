# velmora_library(NAME DEPS dep... [TEST_DEPS dep...])
#
# One library per folder: every *.cpp of the folder except tests and
# main.cpp is a source. The *_test.cpp files that need no server go into one
# GoogleTest executable NAME_test; the *_pg_test.cpp files, which need the
# connection string that scripts/test exports (VELMORA_TEST_PG), into
# NAME_pg_test, whose tests carry the CTest label "pg" (ctest -LE pg runs
# without a server). The *_fault_test.cpp files (the service under faults and
# load, with a server too) form NAME_fault_test, labelled "fault" and "pg".
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB pg_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_pg_test.cpp)
  file(GLOB fault_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fault_test.cpp)
  list(REMOVE_ITEM sources ${tests} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  if(pg_tests)
    list(REMOVE_ITEM tests ${pg_tests})
  endif()
  if(fault_tests)
    list(REMOVE_ITEM tests ${fault_tests})
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(NOT VELMORA_TESTS)
    return()
  endif()
  if(tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES TIMEOUT ${VELMORA_TEST_TIMEOUT})
  endif()
  if(pg_tests)
    add_executable(${name}_pg_test ${pg_tests})
    target_link_libraries(${name}_pg_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}_pg_test DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS pg TIMEOUT ${VELMORA_TEST_TIMEOUT})
  endif()
  if(fault_tests)
    add_executable(${name}_fault_test ${fault_tests})
    target_link_libraries(${name}_fault_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}_fault_test DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS "fault;pg" TIMEOUT 300)
  endif()
endfunction()

# velmora_embed_metaschemas(TARGET REPO OUTPUT_DIR)
#
# Adds to TARGET a generated source that carries every JSON Schema
# meta-schema under REPO/jsonschema/metaschemas, rebuilt when one changes. The
# library and the fuzz build both use it.
function(velmora_embed_metaschemas target repo output_dir)
  file(GLOB metaschemas CONFIGURE_DEPENDS ${repo}/jsonschema/metaschemas/*.json)
  list(SORT metaschemas)
  set(embedded ${output_dir}/embedded_metaschemas.cpp)
  add_custom_command(
    OUTPUT ${embedded}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${embedded}" "-DINPUT_DIR=${repo}/jsonschema/metaschemas"
            -P ${repo}/jsonschema/metaschemas/embed.cmake
    DEPENDS ${metaschemas} ${repo}/jsonschema/metaschemas/embed.cmake
    COMMENT "Embedding JSON Schema meta-schemas"
    VERBATIM)
  target_sources(${target} PRIVATE ${embedded})
endfunction()

# velmora_fuzz_replay(TARGET SOURCE LIB...)
#
# The fuzz target SOURCE (its LLVMFuzzerTestOneInput) built without the
# fuzzing engine as TARGET_replay, which runs it over the files and folders
# it is given (jsonschema/fuzz/replay.cpp). The test build replays the
# targets' seeds with these.
function(velmora_fuzz_replay target source)
  add_executable(${target}_replay ${source} ${PROJECT_SOURCE_DIR}/jsonschema/fuzz/replay.cpp)
  target_link_libraries(${target}_replay PRIVATE ${ARGN})
endfunction()
