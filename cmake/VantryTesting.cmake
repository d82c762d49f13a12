# Test helpers. Every folder named "tests" beside the code holds test_*.cpp files; each folder
# becomes one GoogleTest executable and every test case becomes its own CTest test, so each
# case runs in a fresh process with fresh XDG folders (see tests/support/test_main.cpp).

set(VANTRY_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox"
  "VANTRY_RESOURCES_DIR=${CMAKE_SOURCE_DIR}/resources")

# Per-case time limit: sanitized Debug builds run the same cases several times slower (the
# time bounds inside tests scale the same way, see tests/support/TimeBounds.h).
if(VANTRY_SANITIZE)
  set(VANTRY_TEST_TIMEOUT 600)
else()
  set(VANTRY_TEST_TIMEOUT 120)
endif()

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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${label}" ENVIRONMENT "${VANTRY_TEST_ENV}" TIMEOUT ${VANTRY_TEST_TIMEOUT})
endfunction()

# Finds every tests/ folder under the Qt side of the tree.
function(vantry_collect_app_tests)
  if(NOT VANTRY_BUILD_TESTS)
    return()
  endif()
  foreach(top platform app)
    file(GLOB_RECURSE markers CONFIGURE_DEPENDS LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/${top}/*")
    foreach(m ${markers})
      if(IS_DIRECTORY "${m}" AND m MATCHES "/tests$")
        get_filename_component(parent "${m}" DIRECTORY)
        file(RELATIVE_PATH label "${CMAKE_SOURCE_DIR}" "${parent}")
        vantry_add_test_folder("${m}" "${label}" LIBS vantry_test_main vantry_app)
      endif()
    endforeach()
  endforeach()
endfunction()

# vantry_add_module_tests(<module> LIBS ...): <module>/tests/*.cpp as one GoogleTest executable
# named <module>_tests, label <module>, each case its own CTest test. Plain C++ modules link
# GTest::gtest_main; Qt-based modules pass vantry_test_main in LIBS instead.
function(vantry_add_module_tests module)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT VANTRY_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${module}/tests/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${module}_tests ${srcs})
  target_link_libraries(${module}_tests PRIVATE ${ARG_LIBS})
  gtest_discover_tests(${module}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${module}" ENVIRONMENT "${VANTRY_TEST_ENV}" TIMEOUT ${VANTRY_TEST_TIMEOUT})
endfunction()
