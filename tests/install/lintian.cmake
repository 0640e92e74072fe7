# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages of this build folder in a scratch folder and
# runs lintian on them: no error, no warning, and both packages there.
# cmake -DCPACK=... -DLINTIAN=... -DBUILD_DIR=... -DWORK_DIR=... -DHARDENED=0|1 -P lintian.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
    COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${output}")
endif()

file(GLOB programs "${WORK_DIR}/zrnomat_*.deb")
file(GLOB data "${WORK_DIR}/zrnomat-data_*_all.deb")
if(NOT programs OR NOT data)
    message(FATAL_ERROR "expected zrnomat_*.deb and zrnomat-data_*_all.deb in ${WORK_DIR}:\n${output}")
endif()

# Status 1 means tags at lintian's --fail-on level, which the tags below
# judge; anything else but 0 means lintian did not run through.
execute_process(
    COMMAND "${LINTIAN}" --pedantic --display-info --show-overrides ${programs} ${data}
    RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
message("${report}")
if(NOT status MATCHES "^[01]$")
    message(FATAL_ERROR "lintian failed (${status}):\n${errors}")
endif()
if(report MATCHES "(^|\n)[EW]: ")
    message(FATAL_ERROR "lintian reports errors or warnings")
endif()
# Without optimisation there is nothing to fortify; otherwise the hardening
# flags must have reached every program.
if(HARDENED AND report MATCHES "hardening-")
    message(FATAL_ERROR "a program lacks a hardening flag")
endif()
