# The program is built as Debian builds its packages with DEB_BUILD_MAINT_OPTIONS=hardening=+all
# (what dpkg-buildflags then gives on amd64): a stack protector, fortified C library calls,
# stack-clash and control-flow protection, a position-independent executable, and relocations
# made read-only once bound at start. Sanitizer builds go without: they look for the faults
# these flags would stop, and the address sanitizer clashes with the fortified calls.
option(VLM_HARDEN "Build with the hardening flags Debian builds its packages with" ON)

if(VLM_HARDEN AND NOT VLM_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    add_compile_options(-fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    add_compile_options(-mbranch-protection=standard)
  endif()
  # The fortified calls need the optimiser: without it they are only a warning. Any level the
  # toolchain sets by default gives way to this one.
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
