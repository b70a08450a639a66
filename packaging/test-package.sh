#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch root and
# runs the installed program once: the package must hold the program and its
# manual page, and the program must start from where the package put it.
#
#   test-package.sh BUILD_DIR [CPACK] [VERSION]
#
# Exit 77 (skipped) only when a tool it needs is not installed.
set -euo pipefail

build=${1:?usage: test-package.sh BUILD_DIR [CPACK] [VERSION]}
cpack=${2:-cpack}
version=${3:-}
root_dir=$(cd "$(dirname "$0")/.." && pwd)

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v "$cpack" >/dev/null || skip "cpack not found ($cpack)"
command -v dpkg >/dev/null || skip "dpkg not found (apt-get install dpkg)"
command -v dpkg-deb >/dev/null || skip "dpkg-deb not found (apt-get install dpkg)"
[ -f "$build/CPackConfig.cmake" ] || fail "$build/CPackConfig.cmake missing: configure the build first"

work=$(mktemp -d "${TMPDIR:-/tmp}/kesmaint-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb, found ${#debs[@]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kesmaint ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
if [ -n "$version" ]; then
  [ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected $version"
fi
case "$(field Depends)" in
  *libc6*) ;;
  *) fail "Depends does not name libc6: '$(field Depends)'" ;;
esac

# Contents.
dpkg -x "$deb" "$work/root"
program="$work/root/usr/bin/kesmaint"
[ -x "$program" ] || fail "usr/bin/kesmaint missing or not executable"
page=""
for candidate in "$work/root/usr/share/man/man1/kesmaint.1" "$work/root/usr/share/man/man1/kesmaint.1.gz"; do
  [ -f "$candidate" ] && page=$candidate
done
[ -n "$page" ] || fail "usr/share/man/man1/kesmaint.1(.gz) missing"
if [ "${page%.gz}" = "$page" ]; then
  cmp -s "$page" "$root_dir/doc/kesmaint.1" || fail "packaged manual page differs from doc/kesmaint.1"
fi

# The installed program, started with no configuration file name and with its
# standard streams redirected, shows the missing-configuration message and ends
# normally.
mkdir "$work/run"
status=0
(cd "$work/run" && "$program" </dev/null >"$work/run.out" 2>"$work/run.err") || status=$?
if [ "$status" -ne 0 ]; then
  cat "$work/run.err" >&2
  fail "installed kesmaint exited with $status, expected 0"
fi
grep -q "Configuration File Name Not Found or Missing From Command Line" "$work/run.out" ||
  fail "missing-configuration message not in the output: $(head -c 400 "$work/run.out")"

echo "package ok"
