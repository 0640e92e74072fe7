# SPDX-License-Identifier: GPL-3.0-or-later
# What tools/art draws at build time, and the functions that put it into a
# target. Included before any subdirectory, so the folders that use them may
# come in any order: the commands name the zrnomat-art target, which CMake
# resolves once every folder has been read.

set(ZRNOMAT_DEMO_DIR ${CMAKE_BINARY_DIR}/demo)
# Generated demonstration photographs.
set(ZRNOMAT_DEMO_OBR_DIR ${ZRNOMAT_DEMO_DIR}/obr)
# The stamp of the drawn set; a target that copies from it depends on this.
set(ZRNOMAT_DEMO_STAMP ${CMAKE_BINARY_DIR}/tools/art/demo_photos.stamp)
# Generated application icons (hicolor tree), and the sizes drawn.
set(ZRNOMAT_ICON_DIR ${CMAKE_BINARY_DIR}/generated/icons)
set(ZRNOMAT_ICON_SIZES 16 22 24 32 48 64 128 256)

# Embeds the edition's 64 px icon as :/icons/<desktop id>.rgba (square,
# RGBA rows), the window icon until the first paint and when the icon theme
# has none (a build run in place, a prefix the desktop does not search).
# Drawn in the caller's folder: a custom command's output is only a
# dependency inside its own directory.
function(zrnomat_add_icon target desktop_id)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
    set(icon ${dir}/window/${desktop_id}.rgba)
    add_custom_command(OUTPUT ${icon}
        COMMAND zrnomat-art icons ${dir}
        DEPENDS zrnomat-art
        COMMENT "Drawing the window icon of ${target}"
        VERBATIM)
    qt_add_resources(${target} "icon_${target}"
        PREFIX "/icons"
        BASE ${dir}/window
        FILES ${icon})
endfunction()

# The yellow edition's background, cover and decoration, under :/artwork.
function(zrnomat_add_artwork target)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/artwork)
    set(files ${dir}/background.jpg ${dir}/cover.jpg ${dir}/decoration.bmp)
    add_custom_command(OUTPUT ${files}
        COMMAND zrnomat-art artwork ${dir}
        DEPENDS zrnomat-art
        COMMENT "Drawing the yellow edition's artwork"
        VERBATIM)
    qt_add_resources(${target} "artwork"
        PREFIX "/artwork"
        BASE ${dir}
        FILES ${files})
endfunction()
