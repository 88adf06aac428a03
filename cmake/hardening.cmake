# The protections Debian gives every package through dpkg-buildflags (hardening=+all), for builds
# made outside it: the program decodes pictures and texts from outside, so a stack overrun, a
# smashed return address or a writable relocation table must not become control of the process.
include(CheckCXXCompilerFlag)

# A compiler or target without one of them (-fcf-protection is x86 only) builds without it.
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "TESSAN_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options(${flag})
  endif()
endforeach()

# The checked string and memory functions need the optimiser; undefined first, since some
# compilers define a level of their own.
set(TESSAN_OPTIMISED "$<CONFIG:Release,RelWithDebInfo>")
add_compile_options("$<${TESSAN_OPTIMISED}:-U_FORTIFY_SOURCE>" "$<${TESSAN_OPTIMISED}:-D_FORTIFY_SOURCE=2>")

# Every relocation resolved at start, then the table made read-only.
add_link_options(LINKER:-z,relro LINKER:-z,now)
