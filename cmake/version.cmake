# The project version, PROJECT_VERSION, is the one place the version is
# defined. The program gets it as LOCATRIX_VERSION ("1.0.0") and, for the
# title of its help pages, LOCATRIX_SHORT_VERSION ("1.0"); the package is
# built with it. The files that must name it themselves are checked here,
# and configuring runs again whenever one of them changes: the newest entry
# of debian/changelog, and every "locatrix X.Y.Z" of the manual page and
# of the README (with "locatrix_X.Y.Z", the package's file name). Included
# from the top-level CMakeLists.txt right after project().

set(LOCATRIX_SHORT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")

# Fails unless `file` names a version by `pattern` (a regular expression
# whose first group is the version) at least once, and every such version
# is PROJECT_VERSION.
function(locatrix_check_version file pattern)
  set(path "${PROJECT_SOURCE_DIR}/${file}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  file(READ "${path}" text)
  string(REGEX MATCHALL "${pattern}" mentions "${text}")
  if(NOT mentions)
    message(FATAL_ERROR "${file} names no version of the form ${pattern}")
  endif()
  foreach(mention IN LISTS mentions)
    string(REGEX REPLACE "${pattern}" "\\1" version "${mention}")
    if(NOT version STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "${file} names version ${version} (${mention}), "
                          "but the project version is ${PROJECT_VERSION}")
    endif()
  endforeach()
endfunction()

set(version_pattern "([0-9]+\\.[0-9]+\\.[0-9]+)")

# The package is native, so the newest entry of its changelog, the first
# line, carries the package's version.
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND
             PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/debian/changelog")
file(STRINGS "${PROJECT_SOURCE_DIR}/debian/changelog" newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^locatrix \\(${version_pattern}\\) ")
  message(FATAL_ERROR "debian/changelog does not start with an entry of the form "
                      "\"locatrix (X.Y.Z) \": ${newest_entry}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog does not start with version ${PROJECT_VERSION}: "
                      "${newest_entry}")
endif()

locatrix_check_version(man/locatrix.1 "\"locatrix ${version_pattern}\"")
locatrix_check_version(README.md "locatrix[ _]${version_pattern}")
