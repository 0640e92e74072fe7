# SPDX-License-Identifier: GPL-3.0-or-later
# Both editions as native Wayland clients under weston's headless backend
# (packages weston and qt6-wayland, scripts/deps.sh test). Without them the
# tests say so and are skipped.
qt_add_executable(desktop-pngtoppm pngtoppm.cpp)
# The programs with their test hook, which weston's headless backend needs.
foreach(edition IN ITEMS yellow black)
    qt_add_executable(zrnomat-${edition}-hooked hooked${edition}.cpp)
    set_target_properties(zrnomat-${edition}-hooked PROPERTIES MACOSX_BUNDLE OFF WIN32_EXECUTABLE OFF)
    zrnomat_strict_strings(zrnomat-${edition}-hooked)
    target_link_libraries(zrnomat-${edition}-hooked PRIVATE zrnomat::edition_${edition} zrnomat::testhook)
endforeach()
set_target_properties(desktop-pngtoppm PROPERTIES MACOSX_BUNDLE OFF WIN32_EXECUTABLE OFF)
target_link_libraries(desktop-pngtoppm PRIVATE Qt6::Gui)

find_program(ZRNOMAT_WESTON weston)
find_program(ZRNOMAT_WESTON_SCREENSHOOTER weston-screenshooter)
set(wayland_plugin ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/platforms/libqwayland-generic.so)
# "seat": weston on its X11 backend in an Xvfb of its own, which gives it a
# keyboard, so windows are activated as on a desktop.
foreach(case headless_yellow headless_black seat_yellow seat_black)
    string(REPLACE "_" ";" words ${case})
    list(GET words 0 backend)
    list(GET words 1 edition)
    set(name desktop_wayland_${case})
    if(ZRNOMAT_WESTON AND ZRNOMAT_WESTON_SCREENSHOOTER AND EXISTS ${wayland_plugin})
        add_test(NAME ${name}
                 COMMAND ${ZRNOMAT_DESKTOP_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/wayland.py ${backend} ${edition}
                         $<TARGET_FILE:zrnomat-${edition}-hooked> $<TARGET_FILE:desktop-fixture>
                         $<TARGET_FILE:desktop-pngtoppm>)
        set_tests_properties(${name} PROPERTIES LABELS desktop TIMEOUT 600)
    else()
        add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo
                 "SKIPPED: needs weston, weston-screenshooter and Qt's Wayland plugin (packages weston, qt6-wayland)")
        set_tests_properties(${name} PROPERTIES LABELS desktop SKIP_REGULAR_EXPRESSION "SKIPPED:")
    endif()
endforeach()
