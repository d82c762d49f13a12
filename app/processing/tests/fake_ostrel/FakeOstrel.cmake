# Included from the top-level CMakeLists after the test targets exist: builds the stand-in
# Ostrel libraries and tells the processing tests where they are.
if(VANTRY_BUILD_TESTS AND TARGET app_processing_tests)
  add_subdirectory("${CMAKE_CURRENT_LIST_DIR}" "${CMAKE_BINARY_DIR}/fake_ostrel")
  add_dependencies(app_processing_tests fake_ostrel fake_ostrel_incomplete)
  target_compile_definitions(app_processing_tests PRIVATE
    FAKE_OSTREL_LIBRARY="$<TARGET_FILE:fake_ostrel>"
    FAKE_OSTREL_INCOMPLETE_LIBRARY="$<TARGET_FILE:fake_ostrel_incomplete>")
endif()
