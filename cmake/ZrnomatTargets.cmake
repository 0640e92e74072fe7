# SPDX-License-Identifier: GPL-3.0-or-later
# How the tree's own targets are made, so that every one gets the same rules
# by calling a function rather than by being named in a list somewhere.

# Qt's strict string macros, the set KDE's compiler settings use: no silent
# const char* <-> QString or QByteArray -> const char* conversions, no QUrl from
# a bare QString, and QStringBuilder for concatenations.
function(zrnomat_strict_strings target)
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
        QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER)
endfunction()

# A static library of the tree, linked by others as zrnomat::NAME. Its headers
# are included with their folder from the project root ("photos/jpegloader.h"),
# so an include says which library a header belongs to.
# usage: zrnomat_add_library(NAME [PLAIN_STRINGS] SOURCES ...)
function(zrnomat_add_library name)
    cmake_parse_arguments(ARG "PLAIN_STRINGS" "" "SOURCES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    add_library(zrnomat::${name} ALIAS ${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    if(NOT ARG_PLAIN_STRINGS)
        zrnomat_strict_strings(${name})
    endif()
endfunction()
