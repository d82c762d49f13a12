# Writes the shipped page script, resources/vantry.min.js: the modules of resources/page/ in the
# order of resources/page/modules.txt (bottom layer first, a line's modules left to right), each
# as it stands. jQuery stays a file of its own: Debian's copy (libjs-jquery) is written beside it
# as resources/jquery.min.js, and the pages load it before the page script. The build runs this
# (app/CMakeLists.txt); by hand:
#   cmake -P app/preview/BuildPageScript.cmake
# The preview tests check that the shipped files are current.
cmake_minimum_required(VERSION 3.21)
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(jquery "/usr/share/javascript/jquery/jquery.min.js")
if(NOT EXISTS "${jquery}")
  message(FATAL_ERROR "jQuery is missing: install libjs-jquery (scripts/deps/preview.txt)")
endif()
set(folder "${root}/resources/page")
file(STRINGS "${folder}/modules.txt" lines)
set(script "")
set(listed "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(REGEX MATCHALL "[^ \t]+" names "${line}")
  foreach(name IN LISTS names)
    if(name IN_LIST listed)
      message(FATAL_ERROR "resources/page/modules.txt lists ${name} twice")
    endif()
    list(APPEND listed "${name}")
    if(NOT EXISTS "${folder}/${name}.js")
      message(FATAL_ERROR "resources/page/modules.txt lists ${name}, but ${name}.js is missing")
    endif()
    file(READ "${folder}/${name}.js" text)
    string(APPEND script "${text}")
  endforeach()
endforeach()
file(WRITE "${root}/resources/vantry.min.js.part" "${script}")
file(RENAME "${root}/resources/vantry.min.js.part" "${root}/resources/vantry.min.js")
file(COPY_FILE "${jquery}" "${root}/resources/jquery.min.js" ONLY_IF_DIFFERENT)
