#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Zrnomat for 64-bit Windows on Debian 12 or 13, from Debian
# packages only: Qt, libjpeg-turbo, libde265, libheif and libwebp are built
# from the release's own source packages into a cache outside the clone, which
# later runs reuse. Then the programs, the portable zip and the per-user
# installer (in build-windows/), the test suites under Wine, and both editions
# played under Wine on Xvfb.
# usage: scripts/windows.sh [deps|qt|libs|build|package|test|all]   (default all)
# environment: ZRNOMAT_TEST_JOBS (parallel jobs; default: the processors),
#              XDG_CACHE_HOME (the cache goes to its zrnomat-windows/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${ZRNOMAT_TEST_JOBS:-$(nproc)}
what=${1:-all}
release=$( (. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}") || true)
toolchain=$root/cmake/mingw-w64-x86_64.cmake
build=$root/build-windows

# The cache is named for the host Qt's version, which a fresh machine has
# only once the deps are installed: found again after them.
locate_cache() {
    qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/zrnomat-windows/${release:-unknown}-${qt_version%%+*}
    prefix=$cache/prefix     # the cross-built libraries
    qt_prefix=$cache/qt      # the cross-built Qt
    export ZRNOMAT_WINDOWS_PREFIX=$prefix
    # Nothing of the host's own libraries may reach a Windows build.
    export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
    export PKG_CONFIG_PATH=
    export PKG_CONFIG_SYSROOT_DIR=
}
locate_cache

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

say() { echo "== windows: $*"; }

stage_deps() {
    "$root/scripts/deps.sh" windows
    # apt-get source needs the deb-src twin of the system's deb entries.
    if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        local deb822=/etc/apt/sources.list.d/debian.sources
        if [ -f "$deb822" ]; then
            say "adding the deb-src entries of $deb822"
            sed 's/^Types: deb$/Types: deb-src/' "$deb822" |
                "${sudo[@]}" tee /etc/apt/sources.list.d/zrnomat-deb-src.sources >/dev/null
        else
            say "adding the deb-src entries of /etc/apt/sources.list"
            sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list |
                "${sudo[@]}" tee /etc/apt/sources.list.d/zrnomat-deb-src.list >/dev/null
        fi
        "${sudo[@]}" apt-get update -qq
    fi
    locate_cache
}

# fetch SOURCE-PACKAGE BINARY-PACKAGE: the release's source of the installed
# (or candidate) version of BINARY-PACKAGE, unpacked under $cache/src; prints
# the folder.
fetch() {
    local source=$1 binary=$2 version
    version=$(dpkg-query -W -f='${Version}' "$binary" 2>/dev/null || true)
    [ -n "$version" ] || version=$(apt-cache policy "$binary" | sed -n 's/ *Candidate: //p')
    local dir=$cache/src/$source-$version
    if [ ! -f "$dir/.unpacked" ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
        (cd "$dir" && apt-get source -qq "$source=$version" >&2)
        touch "$dir/.unpacked"
    fi
    find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

stage_qt() {
    if [ -f "$qt_prefix/.built" ]; then
        say "Qt $qt_version for Windows is in $qt_prefix"
        return
    fi
    local start=$SECONDS src
    src=$(fetch qt6-base qt6-base-dev)
    say "building Qt $qt_version for Windows from $src (the long part)"
    # Debian's tarball drops wintab.h, hence no tablet events; the Windows
    # platform plugin of 6.4 does not compile without OpenGL.
    cmake -G Ninja -S "$src" -B "$cache/build-qt" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_QMAKE_TARGET_MKSPEC=win32-g++ \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF \
        -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_opengl=ON -DFEATURE_opengl_desktop=ON \
        -DFEATURE_openssl=OFF -DFEATURE_vulkan=OFF
    nice cmake --build "$cache/build-qt" --parallel "$jobs"
    cmake --install "$cache/build-qt"
    touch "$qt_prefix/.built"
    say "Qt built in $((SECONDS - start)) s"
}

# library SOURCE-PACKAGE BINARY-PACKAGE CMAKE-OPTION...: cross-builds a
# library from its Debian source into $prefix, once.
library() {
    local source=$1 binary=$2 src
    shift 2
    [ -f "$prefix/.built-$source" ] && return
    src=$(fetch "$source" "$binary")
    say "building $source for Windows from $src"
    rm -rf "$cache/build-$source"
    cmake -G Ninja -S "$src" -B "$cache/build-$source" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF "$@"
    nice cmake --build "$cache/build-$source" --parallel "$jobs"
    cmake --install "$cache/build-$source"
    touch "$prefix/.built-$source"
}

stage_libs() {
    mkdir -p "$prefix"
    library libjpeg-turbo libjpeg62-turbo-dev -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF
    library libwebp libwebp-dev -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
        -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
        -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
        -DWEBP_BUILD_EXTRAS=OFF
    library libde265 libde265-dev -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
    # Decoding only: the import reads HEIC, nothing on Windows writes it.
    library libheif libheif-dev -DWITH_LIBDE265=ON -DWITH_X265=OFF -DWITH_AOM=OFF \
        -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF -DWITH_DAV1D=OFF -DWITH_RAV1E=OFF \
        -DWITH_SvtEnc=OFF -DWITH_JPEG_DECODER=OFF -DWITH_JPEG_ENCODER=OFF \
        -DWITH_OpenJPEG_DECODER=OFF -DWITH_OpenJPEG_ENCODER=OFF -DWITH_FFMPEG_DECODER=OFF \
        -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF -DENABLE_PLUGIN_LOADING=OFF \
        -DWITH_UNCOMPRESSED_CODEC=OFF -DWITH_LIBSHARPYUV=OFF
}

stage_build() {
    # The pictures are drawn at build time by a zrnomat-art of this machine,
    # whose desktop fixture also writes the games' photographs.
    cmake -G Ninja -S "$root" -B "$build/host" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
    cmake --build "$build/host" --parallel "$jobs" --target zrnomat-art desktop-fixture
    # Debian's hardening flags are ELF linker options.
    "$qt_prefix/bin/qt-cmake" -G Ninja -S "$root" -B "$build/cross" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DZRNOMAT_HARDENING=OFF \
        -DZRNOMAT_HOST_ART="$build/host/tools/art/zrnomat-art" \
        -DCMAKE_PREFIX_PATH="$prefix"
    nice cmake --build "$build/cross" --parallel "$jobs"
}

version() {
    sed -n 's/^    VERSION \([0-9.]*\)$/\1/p' "$root/CMakeLists.txt" | head -n 1
}

# The DLLs a program or library names, found among what the build made;
# Windows' own are not there.
dlls_of() {
    local file name dir
    local dll_path=("$qt_prefix/bin" "$prefix/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
    for file in "$@"; do
        x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'
    done | sort -u | while read -r name; do
        for dir in "${dll_path[@]}"; do
            if [ -f "$dir/$name" ]; then
                echo "$dir/$name"
                break
            fi
        done
    done
}

# copy_with_dlls DEST FILE...: the files and every DLL they need, at any depth.
copy_with_dlls() {
    local dest=$1 dll
    shift
    local todo=("$@") seen=" "
    while [ ${#todo[@]} -gt 0 ]; do
        local next=()
        while read -r dll; do
            case "$seen" in *" $dll "*) continue ;; esac
            seen="$seen$dll "
            cp "$dll" "$dest/"
            next+=("$dll")
        done < <(dlls_of "${todo[@]}")
        todo=("${next[@]}")
    done
}

package_name() {
    echo "zrnomat-$(version)-windows-x64"
}

stage_package() {
    local name
    name=$(package_name)
    local dir=$build/$name
    rm -rf "$dir" "$build/$name.zip"
    mkdir -p "$dir/platforms" "$dir/fonts"
    local programs=(zrnomat-yellow zrnomat-black zrnomat-check zrnomat-import zrnomat-heifworker)
    local exe
    for exe in "${programs[@]}"; do
        [ -f "$build/cross/$exe.exe" ] && cp "$build/cross/$exe.exe" "$dir/"
    done
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$dir/platforms/"
    copy_with_dlls "$dir" "$dir"/*.exe "$dir/platforms/qwindows.dll"
    x86_64-w64-mingw32-strip "$dir"/*.exe "$dir"/*.dll "$dir"/*/*.dll
    # Debian 12 keeps Liberation 2 in liberation2/, 13 (where
    # fonts-liberation2 is a transitional package) in liberation/.
    local fonts=/usr/share/fonts/truetype/liberation2 licence=/usr/share/doc/fonts-liberation2/copyright
    if [ ! -f "$fonts/LiberationSans-Regular.ttf" ]; then
        fonts=/usr/share/fonts/truetype/liberation licence=/usr/share/doc/fonts-liberation/copyright
    fi
    cp "$fonts"/Liberation{Serif,Sans}-{Regular,Bold,Italic,BoldItalic}.ttf "$dir/fonts/"
    cp "$licence" "$dir/fonts/LICENSE.txt"
    cp -r "$build/cross/demo/obr" "$dir/obr"
    cp "$root/packaging/windows/ČTIMNE.txt" "$dir/"
    cp "$root/LICENSE" "$dir/LICENSE.txt"
    # Python's zipfile marks the names as UTF-8 (Info-ZIP's zip does not),
    # so Explorer shows ČTIMNE.txt as it is called.
    (cd "$build" && python3 - "$name" <<'PYTHON'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1] + ".zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for folder, _, files in sorted(os.walk(sys.argv[1])):
        for file in sorted(files):
            archive.write(os.path.join(folder, file))
PYTHON
    )
    makensis -V2 -DVERSION="$(version)" -DSOURCE="$dir" -DOUTFILE="$build/$name-setup.exe" \
        "$root/packaging/windows/zrnomat.nsi"
    say "made $build/$name.zip and $build/$name-setup.exe"
}

wine=/usr/lib/wine/wine64   # Debian's wine64 has no wrapper on PATH
export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The test programs under Wine, without a display, beside the DLLs they need.
stage_test_suites() {
    local dir=$build/tests
    rm -rf "$dir"
    mkdir -p "$dir/platforms"
    cp "$build/cross"/tst_*.exe "$dir/"
    cp "$qt_prefix/plugins/platforms/qoffscreen.dll" "$dir/platforms/"
    copy_with_dlls "$dir" "$dir"/*.exe "$dir/platforms/qoffscreen.dll"
    cp -r "$build/$(package_name)/fonts" "$dir/fonts"
    [ -d "$WINEPREFIX" ] || "$wine" wineboot -i >/dev/null 2>&1
    local test passed=0 failed=() log imports options
    for test in "$dir"/tst_*.exe; do
        log=$dir/$(basename "$test" .exe).log
        # A test without Qt Gui takes no -platform, one without Widgets no -style.
        imports=$(x86_64-w64-mingw32-objdump -p "$test" | sed -n 's/^\s*DLL Name: //p')
        options=()
        case "$imports" in *Qt6Widgets.dll*) options+=(-style Fusion) ;; esac
        # One that names its own screen sets QT_QPA_PLATFORM itself.
        case "$imports" in *Qt6Gui.dll*)
            grep -aq QT_QPA_PLATFORM "$test" ||
                options+=(-platform "offscreen:configfile=$root/tests/support/offscreen.json") ;;
        esac
        # Wine keeps QT_* variables from Windows programs, so the platform and
        # the style (Fusion, as the programs set) are arguments; and it hands
        # a console program's output to nowhere, so QtTest writes a file.
        if (cd "$root/tests" && timeout 600 "$wine" "$test" "${options[@]}" -o "Z:$log,txt" >/dev/null 2>&1); then
            passed=$((passed + 1))
        else
            failed+=("$(basename "$test" .exe)")
            grep -A3 '^FAIL' "$log" || tail -n 30 "$log" || true
        fi
        grep -h '^Totals:' "$log" | sed "s/^/  $(basename "$test" .exe): /" || true
    done
    say "test suites under Wine: $passed passed, ${#failed[@]} failed ${failed[*]}"
    [ ${#failed[@]} -eq 0 ]
}

# The Linux desktop suite's games, played with the Windows programs and a
# Windows fixture (the reference texts drawn as Wine draws them).
stage_play() {
    local dir=$build/play package edition
    rm -rf "$dir"
    mkdir -p "$dir/platforms" "$dir/bin" "$dir/unzipped"
    # Played from the zip, as a school unpacks it.
    (cd "$dir/unzipped" && unzip -q "$build/$(package_name).zip")
    package=$dir/unzipped/$(package_name)
    cp "$build/cross/desktop-fixture.exe" "$dir/"
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$dir/platforms/"
    copy_with_dlls "$dir" "$dir"/*.exe "$dir/platforms/qwindows.dll"
    cp -r "$package/fonts" "$dir/fonts"
    for edition in yellow black; do
        printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$package/zrnomat-$edition.exe" >"$dir/bin/zrnomat-$edition"
    done
    # The photographs are bytes, the same from either; the texts are drawn by Wine.
    printf '#!/bin/sh\n[ "$1" = photos ] && exec "%s" "$@"\nexec "%s" "%s" "$@"\n' \
        "$build/host/tests/desktop/desktop-fixture" "$wine" "$dir/desktop-fixture.exe" >"$dir/bin/desktop-fixture"
    chmod +x "$dir/bin"/*
    local failed=()
    for edition in yellow black; do
        # Each game has an X server of its own; Wine's server starts with it.
        "${wine%64}server64" -k 2>/dev/null || true
        if ! (cd "$dir" && ZRNOMAT_DESKTOP_WINE=1 /usr/bin/python3 "$root/tests/desktop/play.py" game "$edition" \
                "$dir/bin/zrnomat-$edition" "$dir/bin/desktop-fixture"); then
            failed+=("$edition")
        fi
    done
    "${wine%64}server64" -k 2>/dev/null || true
    say "games under Wine: ${#failed[@]} failed ${failed[*]}"
    [ ${#failed[@]} -eq 0 ]
}

# The installer under Wine, as a user without rights: installs, has its
# shortcuts and its entry, and its uninstaller keeps the photographs.
stage_installer() {
    local setup=$build/$(package_name)-setup.exe user
    [ -d "$WINEPREFIX" ] || "$wine" wineboot -i >/dev/null 2>&1
    user=$WINEPREFIX/drive_c/users/$(id -un)
    local dir=$user/AppData/Local/Programs/Zrnomat
    local menu="$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zrnomat"
    local wineserver=${wine%64}server64 failed=()
    rm -rf "$dir" "$menu"
    "$wine" "$setup" /S >/dev/null 2>&1
    "$wineserver" -w
    local file
    for file in "$dir/zrnomat-yellow.exe" "$dir/zrnomat-black.exe" "$dir/platforms/qwindows.dll" \
            "$dir/obr/neni.jpg" "$dir/uninstall.exe" "$menu/Zrnomat (žlutá).lnk" "$menu/Zrnomat (černá).lnk"; do
        [ -f "$file" ] || failed+=("not installed: ${file#"$WINEPREFIX/"}")
    done
    "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zrnomat' /v UninstallString \
        2>/dev/null | grep -q uninstall.exe || failed+=("no entry in Settings > Apps")
    # A shortcut's working folder is stored as text in the .lnk.
    grep -aq 'P.r.o.g.r.a.m.s.\\.Z.r.n.o.m.a.t' "$menu/Zrnomat (žlutá).lnk" 2>/dev/null ||
        failed+=("the shortcut does not start in the installation folder")
    echo "teacher" >"$dir/obr/0/vlastni.jpg"
    "$wine" "$dir/uninstall.exe" /S >/dev/null 2>&1
    "$wineserver" -w
    [ -e "$dir/zrnomat-yellow.exe" ] && failed+=("the uninstaller left the programs")
    [ -e "$menu" ] && failed+=("the uninstaller left the Start-menu folder")
    [ -f "$dir/obr/0/vlastni.jpg" ] || failed+=("the uninstaller took the teacher's photographs")
    if [ ${#failed[@]} -gt 0 ]; then
        printf '  %s\n' "${failed[@]}"
        say "the installer under Wine: failed"
        return 1
    fi
    say "the installer under Wine: installed, shortcuts and entry there, uninstalled, photographs kept"
}

case "$what" in
    deps) stage_deps ;;
    qt) stage_deps; stage_qt ;;
    libs) stage_deps; stage_libs ;;
    build) stage_deps; stage_qt; stage_libs; stage_build ;;
    package) stage_deps; stage_qt; stage_libs; stage_build; stage_package ;;
    all)
        stage_deps; stage_qt; stage_libs; stage_build; stage_package
        status=0
        stage_test_suites || status=1
        stage_installer || status=1
        stage_play || status=1
        say "done in $SECONDS s"
        exit $status
        ;;
    pack) stage_package ;;  # again from the built programs
    suites) stage_test_suites ;;
    play) stage_play ;;
    installer) stage_installer ;;
    *) echo "usage: $0 [deps|qt|libs|build|package|test|all]" >&2; exit 2 ;;
esac
