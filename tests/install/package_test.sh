#!/usr/bin/env bash
# Builds the Debian packages from a copy of the tree and meets them as a station
# does: lintian, the desktop and AppStream validators, the manual pages, an
# install into a throw-away root, the tools running from it, and the removal.
#   package_test.sh SOURCE_DIR WORK_DIR VERSION
set -euo pipefail
source_dir=$1
work=$2
version=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is missing: apt-get install $2"; }
need dpkg-buildpackage dpkg-dev
need dh debhelper
need scdoc scdoc
need rsvg-convert librsvg2-bin
need lintian lintian
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need man man-db

# One build; every check below reuses it.
mkdir -p "$work"
if ! "$source_dir/scripts/package.sh" --into "$work" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  fail "the package build failed; whole log in $work/build.log"
fi
packages=$work/packages
architecture=$(dpkg --print-architecture)
debs=()
for name in koltar koltar-tools koltar-encoder; do
  deb=$packages/${name}_${version}_${architecture}.deb
  [ -f "$deb" ] || fail "no $(basename "$deb") (the project's version is $version): $(ls "$packages")"
  debs+=("$deb")
done

echo "--- lintian"
for overrides in "$source_dir"/debian/*lintian-overrides; do
  [ -e "$overrides" ] || continue
  # Each override follows the comment that gives its reason.
  awk -v file="$overrides" 'NF && !/^#/ && previous !~ /^#/ { print file ": no reason given for: " $0; bad = 1 }
                            { previous = $0 } END { exit bad }' "$overrides" >&2 ||
    fail "a lintian override without its reason"
done
lintian --fail-on error,warning --display-info "$packages/koltar_${version}_${architecture}.changes" ||
  fail "lintian reports errors or warnings"

unpacked=$work/unpacked
rm -rf "$unpacked"
for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$unpacked"
done

echo "--- desktop entry and AppStream metainfo"
desktop=$unpacked/usr/share/applications/koltar.desktop
[ -f "$desktop" ] || fail "koltar ships no desktop entry"
report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ] ||
  fail "desktop-file-validate: $report"
# The menu starts the panel through its launcher, which the package ships.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$unpacked$exec_line" ] && [ -x "$unpacked/usr/bin/koltar" ] ||
  fail "the desktop entry starts \"$exec_line\", which the package does not ship"
icon=$(sed -n 's/^Icon=//p' "$desktop")
# Menus and panels draw 16 to 48 pixels (48 the theme requires), software
# centres 64 and 128; scalable for every other size.
for size in 16x16 24x24 32x32 48x48 64x64 128x128 scalable; do
  compgen -G "$unpacked/usr/share/icons/hicolor/$size/apps/$icon.*" >/dev/null ||
    fail "the entry's icon \"$icon\" is missing at $size"
done
metainfo=$(compgen -G "$unpacked/usr/share/metainfo/*.metainfo.xml") || fail "koltar ships no AppStream metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $(basename "$metainfo")"
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" ||
  fail "the metainfo's release is not $version"
grep -q "<launchable type=\"desktop-id\">koltar.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch koltar.desktop"

echo "--- manual pages"
for program in "$unpacked"/usr/bin/*; do
  page=$unpacked/usr/share/man/man1/$(basename "$program").1.gz
  [ -f "$page" ] || fail "$(basename "$program") has no manual page"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) && [ -z "$warnings" ] ||
    fail "man warns about $(basename "$page"): $warnings"
done

echo "--- install into a throw-away root"
root=$work/root
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status"
outside_database() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
before=$(outside_database)
# Its maintainer scripts see DPKG_ROOT and leave the host's systemd alone.
dpkg_root=(dpkg --root="$root" --force-depends --force-script-chrootless --force-not-root)
# Their dependencies are the host's: dpkg's complaints about them go to a log.
"${dpkg_root[@]}" --install "${debs[@]}" >"$work/dpkg.log" 2>&1 ||
  fail "dpkg --install: $(cat "$work/dpkg.log")"

[ "$(dpkg-query --root="$root" -W -f='${Version}' koltar-tools)" = "$version" ] ||
  fail "koltar-tools is not installed at version $version"
help=$("$root/usr/bin/koltar-send" --help) || fail "koltar-send --help fails from the installed tree"
[[ $help == "Usage: koltar-send "* ]] || fail "koltar-send --help prints: $help"
"$root/usr/bin/koltar-list-ports" >/dev/null || fail "koltar-list-ports fails from the installed tree"
for tool in koltar-send koltar-list-ports; do
  "$source_dir/tests/support/no_gui_libraries.sh" "$root/usr/bin/$tool"
done
depends=$(dpkg-query --root="$root" -W -f='${Depends}' koltar-tools)
if grep -Eq 'libqt6(gui|widgets)' <<<"$depends"; then
  fail "koltar-tools depends on Qt Gui or Widgets: $depends"
fi
[ "$("$root/usr/bin/koltar-encoder" --version)" = "koltar-encoder $version" ] ||
  fail "koltar-encoder --version is not $version"
unit=/usr/lib/systemd/user/koltar-follow.service
[ "$(dpkg-query --root="$root" -S "$unit")" = "koltar-tools: $unit" ] ||
  fail "koltar-tools does not ship $unit"
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$root$unit")
[ "$exec_start" = /usr/bin/koltar-send ] && [ -x "$root$exec_start" ] ||
  fail "the follower's unit starts \"$exec_start\", not the installed koltar-send"
outside_usr=$(outside_database | grep -v -e '^\.$' -e '^\./var$' -e '^\./var/lib$' -e '^\./usr\(/\|$\)' || true)
[ -z "$outside_usr" ] || fail "installed outside /usr: $outside_usr"

echo "--- removal"
"${dpkg_root[@]}" --remove koltar koltar-tools koltar-encoder >"$work/dpkg.log" 2>&1 ||
  fail "dpkg --remove: $(cat "$work/dpkg.log")"
left=$(diff <(echo "$before") <(outside_database)) || fail "the removal left behind: $left"
"${dpkg_root[@]}" --purge koltar koltar-tools koltar-encoder >"$work/dpkg.log" 2>&1 ||
  fail "dpkg --purge: $(cat "$work/dpkg.log")"
records=$(cd "$root/var/lib/dpkg/info" && ls | grep '^koltar' || true)
[ -z "$records" ] || fail "the purge left dpkg records: $records"
echo "packages built, checked, installed and removed"
