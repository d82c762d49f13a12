# Test helpers. Every folder named "tests" beside the code holds test_*.cpp files; each folder
# becomes one GoogleTest executable. CTest runs each executable whole, in one process, its
# cases shuffled in an order fixed by VANTRY_TEST_SEED, so a case that leans on another's
# leftovers fails the same way every run (the sandbox in tests/support gives each case a clean
# start). A long executable is split into shards, each its own CTest test and process.
# VANTRY_TEST_PER_CASE=ON registers every case as its own CTest test instead.

option(VANTRY_TEST_PER_CASE "Register every test case as its own CTest test" OFF)
set(VANTRY_TEST_SEED 20240611 CACHE STRING "Seed of the order in which each test program runs its cases")

set(VANTRY_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox"
  "VANTRY_RESOURCES_DIR=${CMAKE_SOURCE_DIR}/resources")

# Time limits: one case on its own, and one whole program or shard. Sanitized Debug builds run
# the same cases several times slower. These bound a hang; no test measures speed against them.
if(VANTRY_SANITIZE)
  set(VANTRY_TEST_TIMEOUT 600)
  set(VANTRY_PROGRAM_TIMEOUT 3000)
else()
  set(VANTRY_TEST_TIMEOUT 120)
  set(VANTRY_PROGRAM_TIMEOUT 1200)
endif()
# A case still running at three times its own limit is named and stopped by the test program
# itself (tests/support/TestSandbox.cpp), well before the whole program's limit.
math(EXPR VANTRY_CASE_TIME_LIMIT "${VANTRY_TEST_TIMEOUT} * 3")
list(APPEND VANTRY_TEST_ENV "VANTRY_CASE_TIME_LIMIT=${VANTRY_CASE_TIME_LIMIT}")

# Shards of the programs that run longest whole, so that no one process holds up the end of a
# parallel run. Others run as one shard.
set(VANTRY_TEST_SHARDS_app_document_tests 4)
set(VANTRY_TEST_SHARDS_app_preview_tests 4)
set(VANTRY_TEST_SHARDS_app_shell_tests 3)
set(VANTRY_TEST_SHARDS_app_Tessary_tests 3)
set(VANTRY_TEST_SHARDS_app_styles_tests 2)
set(VANTRY_TEST_SHARDS_app_settings_tests 2)
set(VANTRY_TEST_SHARDS_app_pipeline_tests 2)
set(VANTRY_TEST_SHARDS_app_processing_tests 2)

# The process sandbox (tests/support/TestSandbox.h) and the entry of the plain C++ modules'
# tests, which need neither Qt nor the app.
if(VANTRY_BUILD_TESTS)
  add_library(vantry_test_sandbox STATIC "${CMAKE_SOURCE_DIR}/tests/support/TestSandbox.cpp")
  target_include_directories(vantry_test_sandbox PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(vantry_test_sandbox PUBLIC GTest::gtest)
  add_library(vantry_plain_test_main STATIC "${CMAKE_SOURCE_DIR}/tests/support/plain_test_main.cpp")
  target_link_libraries(vantry_plain_test_main PUBLIC vantry_test_sandbox)
endif()

# vantry_register_test_program(<target> <label>)
function(vantry_register_test_program target label)
  if(VANTRY_TEST_PER_CASE)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${label}" ENVIRONMENT "${VANTRY_TEST_ENV}" TIMEOUT ${VANTRY_TEST_TIMEOUT})
    return()
  endif()
  set(shards 1)
  if(DEFINED VANTRY_TEST_SHARDS_${target})
    set(shards ${VANTRY_TEST_SHARDS_${target}})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    if(shards EQUAL 1)
      set(name ${target})
      set(env ${VANTRY_TEST_ENV})
    else()
      math(EXPR number "${index} + 1")
      set(name ${target}.${number}of${shards})
      set(env ${VANTRY_TEST_ENV} "GTEST_TOTAL_SHARDS=${shards}" "GTEST_SHARD_INDEX=${index}")
    endif()
    add_test(NAME ${name}
      COMMAND ${target} --gtest_shuffle --gtest_random_seed=${VANTRY_TEST_SEED} --gtest_brief=1
      WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>")
    set_tests_properties(${name} PROPERTIES LABELS "${label}" ENVIRONMENT "${env}"
      TIMEOUT ${VANTRY_PROGRAM_TIMEOUT})
  endforeach()
endfunction()

# vantry_add_test_folder(<dir> <label> [LIBS ...])
function(vantry_add_test_folder dir label)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
  string(REPLACE "/" "_" name "${rel}")
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  vantry_unity_build(${name})
  # The application's test programs share the first one's precompiled header.
  get_property(pch_host GLOBAL PROPERTY VANTRY_APP_TESTS_PCH_HOST)
  if(pch_host)
    vantry_reuse_precompiled_headers(${name} ${pch_host})
  else()
    vantry_precompile_headers(${name} TESTS)
    set_property(GLOBAL PROPERTY VANTRY_APP_TESTS_PCH_HOST ${name})
  endif()
  vantry_register_test_program(${name} "${label}")
endfunction()

# Finds every tests/ folder under the Qt side of the tree.
function(vantry_collect_app_tests)
  if(NOT VANTRY_BUILD_TESTS)
    return()
  endif()
  # The application's shared services, put back after each case (an object library, so that
  # its registration is always linked in).
  add_library(vantry_app_test_sandbox OBJECT "${CMAKE_SOURCE_DIR}/tests/support/AppTestSandbox.cpp")
  target_link_libraries(vantry_app_test_sandbox PRIVATE vantry_test_sandbox vantry_app)
  foreach(top platform app)
    file(GLOB_RECURSE markers CONFIGURE_DEPENDS LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${top}/*")
    foreach(m ${markers})
      if(IS_DIRECTORY "${m}" AND m MATCHES "/tests$")
        get_filename_component(parent "${m}" DIRECTORY)
        file(RELATIVE_PATH label "${CMAKE_SOURCE_DIR}" "${parent}")
        vantry_add_test_folder("${m}" "${label}" LIBS vantry_test_main vantry_app_test_sandbox vantry_app)
      endif()
    endforeach()
  endforeach()
endfunction()

# vantry_add_module_tests(<module> LIBS ...): <module>/tests/*.cpp as one GoogleTest executable
# named <module>_tests, label <module>. Plain C++ modules name GTest::gtest_main, which becomes
# the sandboxed entry of tests/support; Qt-based modules pass vantry_test_main in LIBS instead.
function(vantry_add_module_tests module)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT VANTRY_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${module}/tests/*.cpp")
  if(NOT srcs)
    return()
  endif()
  list(TRANSFORM ARG_LIBS REPLACE "^GTest::gtest_main$" "vantry_plain_test_main")
  add_executable(${module}_tests ${srcs})
  target_link_libraries(${module}_tests PRIVATE ${ARG_LIBS})
  vantry_unity_build(${module}_tests)
  vantry_register_test_program(${module}_tests "${module}")
endfunction()
