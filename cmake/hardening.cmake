# The hardening flags of a Debian release build, as the interface target
# locatrix_hardening for the program and the code it links: stack
# protector, stack clash protection, control-flow protection where the
# target has it, position-independent code, read-only relocations bound at
# start, and _FORTIFY_SOURCE=3 in the optimised build types (fortification
# needs optimisation, and the sanitizers bring checks of their own). The
# Release build is also optimised at link time, which lets the fortified
# copies see fixed buffers of one file used by the code of another.
# Included from the top-level CMakeLists.txt.
include(CheckCXXCompilerFlag)
include(CheckIPOSupported)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(LOCATRIX_HARDEN "Build with the hardening flags of a Debian release" ON)

add_library(locatrix_hardening INTERFACE)
if(LOCATRIX_HARDEN)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "LOCATRIX_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      target_compile_options(locatrix_hardening INTERFACE ${flag})
    endif()
  endforeach()

  if(NOT LOCATRIX_SANITIZE)
    target_compile_options(locatrix_hardening INTERFACE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3>)
  endif()

  check_ipo_supported(RESULT LOCATRIX_HAS_IPO LANGUAGES CXX)
  if(LOCATRIX_HAS_IPO AND NOT LOCATRIX_SANITIZE)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()

  check_linker_flag(CXX "LINKER:-z,relro,-z,now" LOCATRIX_HAS_BIND_NOW)
  if(LOCATRIX_HAS_BIND_NOW)
    target_link_options(locatrix_hardening INTERFACE "LINKER:-z,relro,-z,now")
  endif()
endif()
