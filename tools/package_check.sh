#!/usr/bin/env bash
# Checks the Debian package that tools/dev.sh package made, as a sysop would
# meet it: its contents, lintian, the installed quillm run from a scratch
# root (--version, --check on the example board and on a broken copy of it),
# and each man page rendered without a warning.
set -euo pipefail
cd "$(dirname "$0")/.."

debs=(build-release/quillmere_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package_check: expected one build-release/quillmere_*.deb; run tools/dev.sh package" >&2
  exit 1
fi
deb=${debs[0]}
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

echo "== contents of $deb"
dpkg-deb -c "$deb"

echo "== lintian"
lintian --fail-on error "$deb" || fail "lintian found errors"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
quillm=$scratch/root/usr/bin/quillm
docs=$scratch/root/usr/share/doc/quillmere

echo "== quillm --version"
"$quillm" --version || fail "quillm --version"

echo "== vestibar-console with no door running"
VESTIBAR_RUNTIME_DIR="$scratch/run" "$scratch/root/usr/bin/vestibar-console" ||
  fail "vestibar-console listing ended with $?"

# The example board names a DOOR.SYS on COM1; a stdio line needs no port.
echo "== quillm --check on the example board"
cp -r "$docs/examples" "$scratch/board"
if (cd "$scratch/board" && VESTIBAR_LINK=stdio "$quillm" --check QUILLM.CFG); then :; else
  fail "--check on the example board ended with $?"
fi
[ ! -e "$scratch/board/VESTIB.ERR" ] || fail "--check wrote VESTIB.ERR"

echo "== quillm --check on a copy without its drop file"
cp -r "$docs/examples" "$scratch/broken"
rm "$scratch/broken/DOOR.SYS"
status=0
report=$(cd "$scratch/broken" && VESTIBAR_LINK=stdio "$quillm" --check QUILLM.CFG) || status=$?
echo "$report"
[ "$status" -ne 0 ] || fail "--check passed a board without its drop file"
grep -q 'The door would fail: cannot open the drop file DOOR.SYS' <<<"$report" ||
  fail "--check did not name the missing DOOR.SYS"

echo "== man pages"
pages=("$scratch"/root/usr/share/man/man*/*)
[ ${#pages[@]} -ge 3 ] || fail "expected quillm.1, quillm.cfg.5 and vestibar-console.1, found ${pages[*]}"
for page in "${pages[@]}"; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page"
  if [ -n "$warnings" ]; then fail "man -l ${page##*/}: $warnings"; else echo "${page##*/}: no warnings"; fi
done

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failed" >&2
  exit 1
fi
echo "package check: passed"
