# Writes resources/vantry.min.js: Debian's jQuery (libjs-jquery), then our page script. The
# build runs it (app/CMakeLists.txt); by hand:
#   cmake -P app/preview/BuildPageScript.cmake
# The preview tests check that the shipped file is current.
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(jquery "/usr/share/javascript/jquery/jquery.min.js")
if(NOT EXISTS "${jquery}")
  message(FATAL_ERROR "jQuery is missing: install libjs-jquery (scripts/deps/preview.txt)")
endif()
file(READ "${jquery}" jquery_text)
file(READ "${root}/resources/vantry.js" vantry_text)
file(WRITE "${root}/resources/vantry.min.js" "${jquery_text}\n${vantry_text}")
