# qpdf 11's JSON.hh does not compile as C++20 under clang: the defaulted virtual destructor of
# JSON::JSON_array destroys a std::vector<JSON> (constexpr in C++20) while JSON is still
# incomplete, and clang instantiates it there. A copy of the header with that destructor given
# an empty body (the same code, defined once JSON is complete) is put ahead of the system's on
# the include path. Nothing else is changed, and nothing at all under GCC.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  find_file(VANTRY_QPDF_JSON_HEADER qpdf/JSON.hh)
  if(VANTRY_QPDF_JSON_HEADER)
    file(READ "${VANTRY_QPDF_JSON_HEADER}" vantry_qpdf_json)
    set(vantry_qpdf_defaulted "virtual ~JSON_array() = default;")
    string(FIND "${vantry_qpdf_json}" "${vantry_qpdf_defaulted}" vantry_qpdf_at)
    if(NOT vantry_qpdf_at EQUAL -1)
      string(REPLACE "${vantry_qpdf_defaulted}" "virtual ~JSON_array() {}" vantry_qpdf_json
             "${vantry_qpdf_json}")
      set(vantry_qpdf_compat "${CMAKE_BINARY_DIR}/qpdf-clang-compat")
      set(vantry_qpdf_copy "${vantry_qpdf_compat}/qpdf/JSON.hh")
      set(vantry_qpdf_old "")
      if(EXISTS "${vantry_qpdf_copy}")
        file(READ "${vantry_qpdf_copy}" vantry_qpdf_old)
      endif()
      # Written only when it changes, so that a new configure does not rebuild its users.
      if(NOT vantry_qpdf_old STREQUAL vantry_qpdf_json)
        file(WRITE "${vantry_qpdf_copy}" "${vantry_qpdf_json}")
      endif()
      include_directories(BEFORE SYSTEM "${vantry_qpdf_compat}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VANTRY_QPDF_JSON_HEADER}")
    endif()
  endif()
endif()
