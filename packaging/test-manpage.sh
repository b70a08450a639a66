#!/usr/bin/env bash
# The manual page must format without a single warning, both through man(1) and
# through groff at its strictest, and name the version the program says it is.
#
#   test-manpage.sh PAGE VERSION
#
# Fails, naming the package, when man or groff is not installed: a check that
# cannot run is not a pass.
set -uo pipefail

page=${1:?usage: test-manpage.sh PAGE VERSION}
version=${2:?usage: test-manpage.sh PAGE VERSION}
[ -f "$page" ] || { echo "FAIL: $page not found" >&2; exit 1; }

# A fixed locale, so that no warning about an unset one gets mixed in.
export LC_ALL=C.UTF-8
locale -a 2>/dev/null | grep -qix 'c.utf-\?8' || export LC_ALL=C

failed=0
missing=()

if grep -q "^\.TH .*\"kesmaint $version\"" "$page"; then
  echo "ok: the page's header names kesmaint $version"
else
  echo "FAIL: the page's .TH line does not name \"kesmaint $version\":" >&2
  grep "^\.TH" "$page" >&2
  failed=1
fi
check() {
  local name=$1
  shift
  local warnings
  warnings=$("$@" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: $name printed warnings:" >&2
    echo "$warnings" >&2
    failed=1
  else
    echo "ok: $name"
  fi
}

if command -v man >/dev/null; then
  check "man --warnings -l" man --warnings -l "$page"
else
  missing+=("man (apt-get install man-db)")
fi
if command -v groff >/dev/null; then
  check "groff -man -ww -z" groff -man -ww -z "$page"
else
  missing+=("groff (apt-get install groff-base)")
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "FAIL: not installed: ${missing[*]}" >&2
  failed=1
fi
exit "$failed"
