# Run by CPack on its staging tree before it builds a package: compresses
# every manual page and the changelog there with gzip -9 -n (no name, no
# time, so the same file always gives the same bytes), and removes the
# .comment section, the compilers' names, from the program and its module.
find_program(LOCATRIX_GZIP gzip REQUIRED)
file(GLOB_RECURSE files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.[1-9]"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/changelog")
foreach(file IN LISTS files)
  if(file MATCHES "/man/man[1-9]/[^/]+\\.[1-9]$" OR file MATCHES "/share/doc/[^/]+/changelog$")
    execute_process(COMMAND "${LOCATRIX_GZIP}" -9 -n -f "${file}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip failed on ${file}")
    endif()
  endif()
endforeach()

file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/*")
file(GLOB_RECURSE libraries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.so")
foreach(library IN LISTS libraries)
  if(library MATCHES "/locatrix/modules/[^/]+\\.so$")
    list(APPEND programs "${library}")
  endif()
endforeach()
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_LOCATRIX_OBJCOPY}" --remove-section=.comment "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy failed on ${program}")
  endif()
endforeach()
