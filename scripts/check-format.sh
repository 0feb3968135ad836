#!/usr/bin/env bash
# Checks that every C++ source and header the repository tracks is formatted with the checked-in
# .clang-format, using the clang-format version that scripts/setup.sh installs (Debian 12's 14).
# Exits non-zero and lists the files to reformat otherwise; `--fix` reformats them in place.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
tool=${CLANG_FORMAT:-clang-format-14}
mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.cc')
if [[ ${#files[@]} -eq 0 ]]; then
  exit 0
fi
if [[ "${1:-}" == "--fix" ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" "$tool" -i
  exit 0
fi
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" "$tool" --dry-run -Werror 2>/tmp/format-check.$$; then
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' /tmp/format-check.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/format-check.$$
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
rm -f /tmp/format-check.$$
echo "check-format: ${#files[@]} files formatted"
