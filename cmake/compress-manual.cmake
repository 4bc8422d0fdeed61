# Run by CPack on its staging tree before it builds a package: compresses
# every manual page there with gzip -9 -n (no name, no time, so the same page
# always gives the same bytes).
find_program(LOCATRIX_GZIP gzip REQUIRED)
file(GLOB_RECURSE files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.[1-9]")
foreach(page IN LISTS files)
  if(page MATCHES "/man/man[1-9]/[^/]+\\.[1-9]$")
    execute_process(COMMAND "${LOCATRIX_GZIP}" -9 -n -f "${page}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${page}")
    endif()
  endif()
endforeach()
