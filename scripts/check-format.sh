#!/usr/bin/env bash
# Checks that every C and C++ file of ours in the repository is laid out as .clang-format
# says (clang-format 14, Debian 12's). Nothing here is third-party: the libraries we use
# come from Debian's packages. Prints each file that differs and how to mend it.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    format them in place
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format-14 >/dev/null || scripts/ensure-setup.sh
mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')

if [ "${1:-}" = --fix ]; then
  clang-format-14 -i "${files[@]}"
  exit 0
fi
differ=()
for f in "${files[@]}"; do
  clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
done
if [ ${#differ[@]} -gt 0 ]; then
  printf 'format: %s is not laid out as .clang-format says\n' "${differ[@]}" >&2
  echo "format: ${#differ[@]} file(s) differ; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
