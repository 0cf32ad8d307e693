#!/usr/bin/env bash
# Builds the Debian packages koltar, koltar-tools and koltar-encoder into
# build/packages/, from a copy of the source tree, which stays as it was.
# DEB_BUILD_OPTIONS passes through: "check" also builds and runs the tests.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
into="$source_dir/build"
case "${1:-}" in
  --into)
    [ -n "${2:-}" ] || { echo "package.sh: --into needs a directory" >&2; exit 2; }
    into="$(mkdir -p "$2" && cd "$2" && pwd)" ;;
  "") ;;
  -h|--help)
    echo "Usage: $0 [--into DIR]"
    echo "Builds the Debian packages into DIR/packages (default: build/packages)."
    exit 0 ;;
  *) echo "package.sh: unexpected argument \"$1\" (try --help)" >&2; exit 2 ;;
esac
# dpkg-buildpackage names any build dependency that is missing.
command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null || {
  echo "package.sh: dpkg-buildpackage and dh are missing: run scripts/install-deps.sh" >&2
  exit 1
}

work="$into/package-source"
rm -rf "$work" "$into/packages"
mkdir -p "$work/koltar" "$into/packages"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git --exclude='./obj-*' \
    --exclude=./fuzz/corpus-run -cf - . | tar -C "$work/koltar" -xf -

# debhelper gives the build a HOME of its own: name the compiler cache outright.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  CCACHE_DIR="$(ccache --get-config cache_dir)"
  # The copy's place is part of the build flags (-ffile-prefix-map): hashed relative to it,
  # a build in another place finds the cache.
  CCACHE_BASEDIR="$work/koltar"
  export CCACHE_DIR CCACHE_BASEDIR
fi
(cd "$work/koltar" && dpkg-buildpackage -us -uc -b -jauto)
mv "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$into/packages/"
# Kept only when the build fails, to be looked into.
rm -rf "$work"
ls "$into/packages"
