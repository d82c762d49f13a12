# Precompiled headers: the Qt and standard headers that most files include are parsed once per
# library instead of once per file, which is most of a cold build's time. Test programs of the
# application share one precompiled header (their compile options are the same).
#
# ccache caches files built with a precompiled header only when told that the header's macros
# and time stamps may be ignored; the launcher set in the top-level CMakeLists.txt says so.
option(VANTRY_PRECOMPILED_HEADERS "Precompile the common Qt and standard headers" ON)

set(VANTRY_PCH_STD <algorithm> <functional> <map> <memory> <optional> <string> <utility> <vector>)
set(VANTRY_PCH_QT_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray>
  <QJsonDocument> <QJsonObject> <QList> <QMap> <QObject> <QPointer> <QRegularExpression> <QSet>
  <QString> <QStringList> <QTimer> <QUrl> <QVariant> <QVariantMap>)
set(VANTRY_PCH_QT_WIDGETS
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QHBoxLayout> <QImage> <QLabel> <QLineEdit>
  <QMenu> <QPainter> <QPushButton> <QVBoxLayout> <QWidget>)
set(VANTRY_PCH_TESTS <gtest/gtest.h> <QSignalSpy> <QTest>)

# vantry_precompile_headers(<target> [CORE_ONLY] [TESTS])
function(vantry_precompile_headers target)
  if(NOT VANTRY_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(ARG "CORE_ONLY;TESTS" "" "" ${ARGN})
  set(headers ${VANTRY_PCH_STD} ${VANTRY_PCH_QT_CORE})
  if(NOT ARG_CORE_ONLY)
    list(APPEND headers ${VANTRY_PCH_QT_WIDGETS})
  endif()
  if(ARG_TESTS)
    list(APPEND headers ${VANTRY_PCH_TESTS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# vantry_reuse_precompiled_headers(<target> <from>): <target> must be compiled with the options
# of <from> (GCC refuses a precompiled header made with others: -Winvalid-pch is an error here).
function(vantry_reuse_precompiled_headers target from)
  if(NOT VANTRY_PRECOMPILED_HEADERS)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${from})
endfunction()

# Unity builds: a library's files compiled in batches, so that the headers and the inline and
# template code they share are compiled once per batch instead of once per file. Used by the
# test command's builds (a cold build of both builds is mostly this); files that cannot share a
# batch with others are named in vantry_unity_exclude().
option(VANTRY_UNITY_BUILD "Compile each library's files in batches" OFF)

# vantry_unity_build(<target> [BATCH n])
function(vantry_unity_build target)
  if(NOT VANTRY_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH 8)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  include("${CMAKE_SOURCE_DIR}/cmake/UnityExclusions.cmake")
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE absolute)
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE relative)
    if(relative IN_LIST VANTRY_UNITY_EXCLUDE)
      set_source_files_properties("${absolute}" TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
