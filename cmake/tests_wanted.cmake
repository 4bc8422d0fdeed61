# Whether the test suite is built, from LOCATRIX_TESTS: sets
# locatrix_build_tests. ON requires GoogleTest and libvterm and fails the
# configuration without them; AUTO builds the suite when both are found
# and otherwise says what is missing and how to get it; any false value
# leaves the suite out. Included from the top-level CMakeLists.txt, after
# pkg-config has been found.
set(locatrix_build_tests OFF)
string(TOUPPER "${LOCATRIX_TESTS}" locatrix_tests_asked)
if(locatrix_tests_asked STREQUAL "AUTO")
  find_package(GTest QUIET)
  pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
  set(locatrix_tests_missing "")
  if(NOT GTest_FOUND)
    list(APPEND locatrix_tests_missing "GoogleTest")
  endif()
  if(NOT VTERM_FOUND)
    list(APPEND locatrix_tests_missing "libvterm")
  endif()
  if(locatrix_tests_missing)
    list(JOIN locatrix_tests_missing " and " locatrix_tests_missing_text)
    message(STATUS "Tests skipped: ${locatrix_tests_missing_text} not found. "
                   "Install them with scripts/install-deps test; "
                   "-DLOCATRIX_TESTS=ON requires them, -DLOCATRIX_TESTS=OFF silences this.")
  else()
    set(locatrix_build_tests ON)
  endif()
elseif(LOCATRIX_TESTS)
  set(locatrix_build_tests ON)
endif()
