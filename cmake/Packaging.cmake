# One Debian package with both editions, zrnomat-check, the menu entries and
# the demonstration photographs: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zrnomat)
set(CPACK_PACKAGE_VENDOR "Zrnomat")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "quiz for recognising cereal species from photographs")
set(CPACK_PACKAGE_INSTALL_DIRECTORY zrnomat)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zrnomat maintainers <zrnomat@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The summary above is the synopsis; cpack indents these lines and turns the
# empty one into the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zrnomat teaches students to recognise thirteen cereal species (sorghum,
barley, oats, millet, wheat, triticale, rye and maize) from photographs.
A game asks about every species once; the player picks the name from a
list or types it, and wrong answers are corrected and counted. The user
interface is in Czech.

Two editions are included, zrnomat-yellow and zrnomat-black, with their
menu entries, a demonstration photograph set in /usr/share/zrnomat, and
zrnomat-check, which checks a photograph folder the way the quiz reads it.")
# Library dependencies come from dpkg-shlibdeps (package dpkg-dev); the fonts
# are not linked but the layouts are measured in Times New Roman and Arial.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")

include(CPack)
