#!/usr/bin/env bash
# Runs one test program under Wine (through the build's wine-run.sh) and decides whether it passed:
#   - its exit status is 0;
#   - a GoogleTest program ran to its end: its closing line "[ test program ran to its end ]" is there (a
#     program that stopped part-way, by a crash on another thread or an early ExitProcess, can still end
#     with status 0);
#   - no process of the test reported an unhandled exception ("Unhandled page fault", "Unhandled
#     exception", ...), unless the test says that it makes a process crash on purpose (--allow-crash).
# Usage: run-test.sh <wine-run.sh> [--allow-crash] [--no-end-mark] <program.exe> [arguments...]
set -u
wine_run="$1"; shift
allow_crash=0; end_mark=1
while :; do
  case "${1:-}" in
    --allow-crash) allow_crash=1; shift ;;
    --no-end-mark) end_mark=0; shift ;;
    *) break ;;
  esac
done
output=$(mktemp "${TMPDIR:-/tmp}/shop-test.XXXXXX")
trap 'rm -f "$output"' EXIT
# Both streams reach CTest as they come and are kept for the checks below.
"$wine_run" "$@" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}
verdict=0
if [ "$status" -ne 0 ]; then
  echo "run-test: the program ended with status $status" >&2
  verdict=1
fi
if [ "$end_mark" = 1 ] && ! grep -q '^\[ test program ran to its end \]' "$output"; then
  echo "run-test: the program did not run to its end (no closing line): it stopped part-way" >&2
  verdict=1
fi
if [ "$allow_crash" = 0 ] && grep -aqE 'Unhandled (page fault|exception|stack overflow|illegal instruction|privileged instruction|breakpoint|divide by zero)|Unhandled [a-z ]+ at address' "$output"; then
  echo "run-test: a process of the test crashed:" >&2
  grep -aE 'Unhandled' "$output" | head -5 >&2
  verdict=1
fi
exit "$verdict"
