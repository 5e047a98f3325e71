#!/usr/bin/env bash
# Fails when a C or C++ file of the system's own folders differs from the tree's .clang-format style, and
# names each such file with the first lines of its difference. The stand-ins are outside libraries' layers and
# keep their own layout. Fix a file with: clang-format -i FILE
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
folders=(browser_control sync_channel subprocess shop_plugin shop_host shop_launcher protocol runtime_support demo tools)
bad=0
while IFS= read -r f; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f" >&2
    clang-format "$f" | diff -u "$f" - | sed -n '3,12p' >&2 || true
    bad=$((bad + 1))
  fi
done < <(git ls-files "${folders[@]}" | grep -E '\.(c|cpp|h)$')
if [ "$bad" -gt 0 ]; then
  echo "$bad file(s) differ from .clang-format (clang-format $(clang-format --version | grep -oE '[0-9]+\.[0-9.]+' | head -1))" >&2
  exit 1
fi
echo "formatting: every C and C++ file of the system's folders follows .clang-format"
