#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks it with lintian, unpacks it
# into a scratch root and runs the installed program once: the package must pass
# lintian with no error, hold the program, its manual page, the licence and a
# changelog of its own version, and the program must start from where the package
# put it. Prints lintian's verdict, and adds it to the file KESMAINT_FIGURES names.
#
#   test-package.sh BUILD_DIR [CPACK] [VERSION]
#
# Exit 77 (skipped) when cpack or dpkg is not installed, as off Debian and its
# relatives; on them, a missing lintian or dpkg-parsechangelog fails the test,
# naming it.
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
command -v lintian >/dev/null || fail "lintian not found (apt-get install lintian)"
command -v dpkg-parsechangelog >/dev/null || fail "dpkg-parsechangelog not found (apt-get install dpkg-dev)"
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

# Debian's own checks: any error fails; the warnings are shown and counted.
lintian_status=0
lintian "$deb" >"$work/lintian.out" 2>"$work/lintian.err" || lintian_status=$?
errors=$(grep -c '^E: ' "$work/lintian.out" || true)
warnings=$(grep -c '^W: ' "$work/lintian.out" || true)
verdict="lintian: package=$(basename "$deb") errors=$errors warnings=$warnings"
echo "$verdict"
sed 's/^/  /' "$work/lintian.out"
if [ -n "${KESMAINT_FIGURES:-}" ]; then
  echo "$verdict" >>"$KESMAINT_FIGURES"
fi
[ "$errors" -eq 0 ] || fail "lintian found $errors errors"
if [ "$lintian_status" -ne 0 ]; then
  cat "$work/lintian.err" >&2
  fail "lintian exited with $lintian_status"
fi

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
page="$work/root/usr/share/man/man1/kesmaint.1.gz"
[ -f "$page" ] || fail "usr/share/man/man1/kesmaint.1.gz missing"
gzip -dc "$page" | cmp -s - "$root_dir/doc/kesmaint.1" ||
  fail "packaged manual page differs from doc/kesmaint.1"

# The licence, word for word from LICENSE: the copyright file's licence text, its
# lines indented by one space and its empty lines a " .", is LICENSE's grant.
copyright="$work/root/usr/share/doc/kesmaint/copyright"
[ -f "$copyright" ] || fail "usr/share/doc/kesmaint/copyright missing"
holder=$(sed -n 's/^Copyright (c) //p' "$root_dir/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || fail "copyright file does not name '$holder'"
sed -n '/^License: /,$ { /^License: /d; s/^ //; s/^\.$//; p }' "$copyright" >"$work/license.packaged"
sed -n '/^Permission is hereby granted/,$p' "$root_dir/LICENSE" >"$work/license.granted"
diff -u "$work/license.granted" "$work/license.packaged" >&2 ||
  fail "copyright file's licence text differs from LICENSE"

# The changelog's latest entry is this version's.
changelog="$work/root/usr/share/doc/kesmaint/changelog.gz"
[ -f "$changelog" ] || fail "usr/share/doc/kesmaint/changelog.gz missing"
gzip -dc "$changelog" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$logged" = "$(field Version)" ] ||
  fail "changelog's latest entry is $logged, the package is $(field Version)"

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
