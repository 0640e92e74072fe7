# SPDX-License-Identifier: GPL-3.0-or-later
# Two Debian packages, cpack -G DEB in the build folder: zrnomat (both
# editions, zrnomat-check, zrnomat-import, the menu entries, icons and manual
# pages) and the architecture-independent zrnomat-data (the demonstration
# photographs, most of the size), which every architecture's zrnomat shares.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zrnomat)
set(CPACK_PACKAGE_VENDOR "Zrnomat")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description begins with its own synopsis; cpack puts this
# summary in front of a description unless it is left at its default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_INSTALL_DIRECTORY zrnomat)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs data)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZRNOMAT_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZRNOMAT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZRNOMAT_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(zrnomat_deb_version "${PROJECT_VERSION}-${ZRNOMAT_DEBIAN_REVISION}")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME zrnomat)
# The first line is the synopsis; cpack indents the others and turns an empty
# one into the paragraph mark.
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "quiz for recognising cereal species from photographs
Zrnomat teaches students to recognise thirteen cereal species (sorghum,
barley, oats, millet, wheat, triticale, rye and maize) from photographs.
A game asks about every species once; the player picks the name from a
list or types it, and wrong answers are corrected and counted. The user
interface is in Czech.

Two editions are included, zrnomat-yellow and zrnomat-black, with their
menu entries; zrnomat-check, which checks a photograph folder the way the
quiz reads it; zrnomat-import, which makes that folder from JPEG, PNG,
WebP, HEIC, AVIF and GIF photographs named and shaped any way; and
zrnomat-photos, its window for teachers, with its own menu entry, which puts
a folder of photographs into the quiz for the user who runs it.")
# Library dependencies come from dpkg-shlibdeps (package dpkg-dev); the fonts
# are not linked but the layouts are measured in Times New Roman and Arial.
# The menu entries start the programs in the data package's folder.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "zrnomat-data (= ${zrnomat_deb_version}), fonts-liberation2")

set(CPACK_DEBIAN_DATA_PACKAGE_NAME zrnomat-data)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DATA_DESCRIPTION "demonstration photographs for the Zrnomat cereal quiz
A drawn photograph set for Zrnomat's two editions in /usr/share/zrnomat/obr,
the folder their menu entries start in: up to seven pictures of each of the
thirteen cereal species, and the placeholder the black edition shows where
a species has no photograph.")

# What dh_strip removes besides the symbols: the compilers' version strings.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB _zrnomat_binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zrnomat-*\")
        foreach(_zrnomat_binary IN LISTS _zrnomat_binaries)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note \"\${_zrnomat_binary}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
")

# The package is built outside the Debian archive, so there is no ITP bug for
# the first changelog entry to close. Package-only: not in a plain install.
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides/zrnomat
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT programs EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lintian-overrides/zrnomat-data
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT data EXCLUDE_FROM_ALL)

include(CPack)
