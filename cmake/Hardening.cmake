# SPDX-License-Identifier: GPL-3.0-or-later
# The hardening Debian's dpkg-buildflags gives a package (hardening=+all):
# fortified libc calls, stack protector and clash protection, format checks,
# full RELRO with immediate binding, position-independent executables.
# Off for the sanitizer and fuzz builds, whose runtimes replace the same
# libc calls the fortified wrappers would.
option(ZRNOMAT_HARDENING "Build with Debian's hardening flags" ON)

set(ZRNOMAT_HARDENED OFF)
if(ZRNOMAT_HARDENING AND NOT ZRNOMAT_SANITIZE AND NOT ZRNOMAT_SANITIZE_THREAD AND NOT ZRNOMAT_FUZZ)
    set(ZRNOMAT_HARDENED ON)
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    # _FORTIFY_SOURCE does nothing, and glibc warns, without optimisation.
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
        add_compile_options(-fcf-protection)
    endif()
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
