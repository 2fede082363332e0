# The hardening that Debian's build flags give a package (dpkg-buildflags
# with hardening=+all): the stack protector, the fortified C library calls,
# the format checks, and relocations made read-only and bound at the start
# (relro, bind-now). Every build that optimises gets it, the package, the
# tests and the benchmark alike, so that what is tested and measured is
# what is shipped; a Debug build and the sanitizer and fuzz builds do not
# (the fortified calls need optimisation, the sanitizers bring their own
# checks). The flags come from dpkg-buildflags where it is installed
# (dpkg-dev), else from the same list written down here.
# -DQV_HARDENING=OFF leaves them out.
option(QV_HARDENING "Build with the hardening flags of Debian's dpkg-buildflags" ON)

function(qv_hardening_flags compile_out link_out)
  set(compile -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2)
  set(link -Wl,-z,relro -Wl,-z,now)
  find_program(QV_DPKG_BUILDFLAGS dpkg-buildflags)
  if(QV_DPKG_BUILDFLAGS)
    set(compile "")
    set(link "")
    foreach(kind CXXFLAGS CPPFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
                "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
                ${QV_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      # Only the hardening: the build type chooses optimisation and debugging.
      foreach(flag ${flags})
        if(flag MATCHES "^-(fstack-protector|fstack-clash-protection|fcf-protection|D_FORTIFY_SOURCE|Wformat|Werror=format-security)")
          list(APPEND compile ${flag})
        elseif(flag MATCHES "^-Wl,-z,")
          list(APPEND link ${flag})
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES compile)
  endif()
  set(${compile_out} ${compile} PARENT_SCOPE)
  set(${link_out} ${link} PARENT_SCOPE)
endfunction()

if(QV_HARDENING AND NOT QV_SANITIZE AND NOT QV_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  qv_hardening_flags(QV_HARDENING_COMPILE QV_HARDENING_LINK)
  add_compile_options(${QV_HARDENING_COMPILE})
  add_link_options(${QV_HARDENING_LINK})
endif()
