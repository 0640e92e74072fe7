#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Proves the README's two commands on a pristine Debian: a minbase chroot of
# the given release from this machine's own Debian mirror, a fresh clone of
# this repository inside, then `scripts/run.sh yellow` on Xvfb and openbox
# (the start window must show; a screenshot is kept) and `scripts/test.sh`.
# Prints the time of each and the test summary. A DIR where debootstrap
# already ran is reused (its packages stay installed); the clone is fresh
# every time. Needs root (debootstrap, mount, chroot).
# usage: scripts/chroot-proof.sh bookworm|trixie [DIR] [COMMIT]
#   DIR defaults to /tmp/zrnomat-proof-RELEASE, COMMIT to this checkout's HEAD
#   (uncommitted changes are not part of the proof).
# environment: ZRNOMAT_MIRROR (default: the first Debian URI in the apt
#   sources), ZRNOMAT_TEST_JOBS (passed on to scripts/test.sh),
#   ZRNOMAT_PROOF_WAIT (seconds for run.sh to build and show, default 1800)
set -euo pipefail

release=${1:-}
case "$release" in
    bookworm|trixie) ;;
    *) echo "usage: $0 bookworm|trixie [DIR] [COMMIT]" >&2; exit 2 ;;
esac
dir=${2:-/tmp/zrnomat-proof-$release}
root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --verify "${3:-HEAD}^{commit}")
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: needs root (debootstrap, mount, chroot)" >&2
    exit 1
fi
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "note: uncommitted changes in $root are not part of the proof" >&2
fi

# The host's tools, from Debian.
host_missing=()
for tool in debootstrap:debootstrap git:git mountpoint:util-linux; do
    command -v "${tool%%:*}" >/dev/null || host_missing+=("${tool#*:}")
done
if [ ${#host_missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${host_missing[@]}"
fi

# The mirror: the first URI of a Debian archive (not its security archive)
# in the apt sources, one-line or deb822.
mirror=${ZRNOMAT_MIRROR:-}
if [ -z "$mirror" ]; then
    mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
        sed -n -e 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\).*/\2/p' \
               -e 's/^[[:space:]]*URIs:[[:space:]]*//p' |
        tr ' ' '\n' | grep -E '^(https?|file)://.*/debian/?$' | head -n 1 || true)
fi
if [ -z "$mirror" ]; then
    echo "$0: no Debian mirror in /etc/apt/sources.list*; set ZRNOMAT_MIRROR" >&2
    exit 1
fi

mounted=()
pids=()
cleanup() {
    local pid index
    for pid in "${pids[@]}"; do
        kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        umount "${mounted[index]}" 2>/dev/null || umount -l "${mounted[index]}" || true
    done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$SECONDS
if [ -x "$dir/usr/bin/apt-get" ] && [ ! -d "$dir/debootstrap" ]; then
    echo "== reusing the $release system in $dir"
else
    echo "== debootstrap --variant=minbase $release $dir $mirror"
    mkdir -p "$dir"
    debootstrap --variant=minbase "$release" "$dir" "$mirror" >"$dir.debootstrap.log" 2>&1 ||
        { tail -n 20 "$dir.debootstrap.log" >&2; exit 1; }
    echo "== debootstrap: $((SECONDS - start)) s"
fi

mount_into() {  # mount_into TARGET mount-arguments...
    local target=$dir/$1
    shift
    mountpoint -q "$target" && return
    mount "$@" "$target"
    mounted+=("$target")
}
mount_into proc -t proc proc
mount_into sys -t sysfs sys
mount_into dev --bind /dev
mount_into dev/pts --bind /dev/pts
cp /etc/resolv.conf "$dir/etc/resolv.conf"

# The proof's home inside: the clone, the logs, the screenshots.
home=/srv/zrnomat-proof
mkdir -p "$dir$home"

inside() {  # inside COMMAND: a login-like clean environment in the chroot
    chroot "$dir" /usr/bin/env -i HOME=$home LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        ${ZRNOMAT_TEST_JOBS:+ZRNOMAT_TEST_JOBS=$ZRNOMAT_TEST_JOBS} \
        ${DISPLAY_INSIDE:+DISPLAY=$DISPLAY_INSIDE} \
        /bin/bash -c "$1"
}

clone=$home/zrnomat
rm -rf "${dir:?}$clone"
git clone -q --no-checkout "$root" "$dir$clone"
git -C "$dir$clone" checkout -q --detach "$commit"
echo "== cloned $commit into $dir$clone"

# The desktop the run command needs: an X server, a window manager, and
# the tools to look at it. The project's own packages come from its scripts.
inside 'dpkg-query -W xvfb openbox imagemagick x11-utils >/dev/null 2>&1 ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb openbox imagemagick x11-utils >/dev/null; }'
mkfifo "$dir/tmp/displayfd.$$"
chroot "$dir" /usr/bin/env -i PATH=/usr/bin:/bin setsid Xvfb -screen 0 1280x1024x24 -nolisten tcp -noreset \
    -displayfd 3 3>"$dir/tmp/displayfd.$$" >"$dir/tmp/xvfb.log" 2>&1 &
pids+=($!)
read -r number <"$dir/tmp/displayfd.$$"
rm -f "$dir/tmp/displayfd.$$"
DISPLAY_INSIDE=:$number
DISPLAY_INSIDE=$DISPLAY_INSIDE setsid bash -c "$(declare -f inside); dir=$dir; home=$home; inside 'openbox --sm-disable'" >"$dir/tmp/openbox.log" 2>&1 &
pids+=($!)

# 1. The run command: builds, then the start window must appear.
log=$dir$home/run.log
run_start=$SECONDS
DISPLAY_INSIDE=$DISPLAY_INSIDE setsid bash -c "$(declare -f inside); dir=$dir; home=$home; inside 'cd $clone && scripts/run.sh yellow'" >"$log" 2>&1 &
run_pid=$!
pids+=("$run_pid")
shown=false
deadline=$((SECONDS + ${ZRNOMAT_PROOF_WAIT:-1800}))
while [ $SECONDS -lt $deadline ] && kill -0 "$run_pid" 2>/dev/null; do
    if inside 'xwininfo -root -tree' 2>/dev/null | grep -q '"Start page"'; then
        shown=true
        break
    fi
    sleep 2
done
run_seconds=$((SECONDS - run_start))
shot=$dir.run-yellow.png
if $shown; then
    sleep 2  # the first paint after mapping
    inside "import -window root $home/run-yellow.png" && cp "$dir$home/run-yellow.png" "$shot"
    echo "== run.sh yellow: start window shown after $run_seconds s; screenshot $shot"
else
    tail -n 30 "$log" >&2
    echo "== run.sh yellow: FAILED, no start window after $run_seconds s (log $log)"
fi
kill -- "-$run_pid" 2>/dev/null || true
wait "$run_pid" 2>/dev/null || true

# 2. The test command.
log=$dir$home/test.log
test_start=$SECONDS
test_status=0
inside "cd $clone && scripts/test.sh" >"$log" 2>&1 || test_status=$?
test_seconds=$((SECONDS - test_start))
grep -E '^(== |failed:|tests: )|tests failed out of|\*\*\*Failed|\(Failed\)|\(Timeout\)' "$log" || true
echo "== test.sh: exit $test_status after $test_seconds s (log $log)"

# 3. The packages of run.sh's build: lintian, install, a start the way the
# menu entry starts it, removal without leftovers.
package_status=0
inside "set -e; cd $clone/build && rm -rf /tmp/packages && cpack -G DEB -B /tmp/packages >$home/cpack.log 2>&1
    chmod -R a+rX /tmp/packages && cd /tmp/packages
    echo '-- lintian --pedantic:'; runuser -u nobody -- env HOME=/tmp lintian --pedantic --display-info *.deb; echo '-- end'
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./*.deb >$home/package-install.log 2>&1
    for file in /usr/share/metainfo/cz.zrnomat.*.metainfo.xml; do
        echo \"-- appstreamcli validate --pedantic --no-net \$file:\"; appstreamcli validate --pedantic --no-net \$file 2>&1
    done
    echo '-- desktop-file-validate:'; desktop-file-validate /usr/share/applications/cz.zrnomat.*.desktop; echo '-- end'
    dpkg -L zrnomat zrnomat-data | sort -u >$home/package-files" || package_status=$?
entry=/usr/share/applications/cz.zrnomat.Yellow.desktop
menu_shown=false
if [ "$package_status" -eq 0 ]; then
    DISPLAY_INSIDE=$DISPLAY_INSIDE setsid bash -c "$(declare -f inside); dir=$dir; home=$home; inside '
        cd \"\$(sed -n s/^Path=//p $entry)\" && exec \$(sed -n s/^Exec=//p $entry | sed \"s/ %[a-zA-Z]//g\")'" \
        >"$dir$home/menu-start.log" 2>&1 &
    menu_pid=$!
    pids+=("$menu_pid")
    for _ in $(seq 60); do
        if inside 'xwininfo -root -tree' 2>/dev/null | grep -q '"Start page"'; then
            menu_shown=true
            sleep 2
            inside "import -window root $home/menu-yellow.png" && cp "$dir$home/menu-yellow.png" "$dir.menu-yellow.png"
            break
        fi
        sleep 1
    done
    kill -- "-$menu_pid" 2>/dev/null || true
    wait "$menu_pid" 2>/dev/null || true
    inside 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zrnomat zrnomat-data >$HOME/package-remove.log 2>&1
        left=$(while read -r path; do [ -f "$path" ] && echo "$path"; done <$HOME/package-files)
        [ -z "$left" ] || { echo "left after removal: $left"; exit 1; }
        ! dpkg-query -W zrnomat zrnomat-data 2>/dev/null | grep -q .' || package_status=$?
fi
echo "== package: menu entry start $($menu_shown && echo "shown ($dir.menu-yellow.png)" || echo FAILED), install and removal exit $package_status"

echo
echo "release $release, commit $commit"
echo "run.sh yellow: $($shown && echo shown || echo FAILED) in $run_seconds s"
echo "test.sh: $test_seconds s, exit $test_status, $(grep '^tests: ' "$log" | tail -n 1)"
echo "package: $($menu_shown && echo started from its menu entry || echo FAILED to start), install/remove exit $package_status"
echo "total: $((SECONDS - start)) s"
$shown && [ "$test_status" -eq 0 ] && $menu_shown && [ "$package_status" -eq 0 ]
