#!/usr/bin/env bash
# Checks the C++ files this change touches against .clang-format (clang-format 14). What
# counts as touched: on a branch, what differs from its merge base with main; on main
# itself, what differs from the last commit; uncommitted edits count too. Files nobody
# touched are left alone, so an older file never fails a later change. Without git, a
# history or a main to compare with, it checks nothing and says so.
set -euo pipefail
cd "$1"

note() { echo "format: $*"; }

if ! command -v git >/dev/null; then
  note "git is not installed: nothing checked"
  exit 0
fi
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  note "not a git checkout: nothing checked"
  exit 0
fi

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "format: clang-format 14 is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

base=
head=$(git rev-parse HEAD)
for main in main origin/main; do
  if git rev-parse -q --verify "$main^{commit}" >/dev/null; then
    base=$(git merge-base HEAD "$main" || true)
    break
  fi
done
# On main (or with main not known) the change is the last commit.
if [ -z "$base" ] || [ "$base" = "$head" ]; then
  base=$(git rev-parse -q --verify "HEAD~1^{commit}" || true)
fi
if [ -z "$base" ]; then
  note "no merge base with main and no previous commit: nothing checked"
  exit 0
fi

mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$base" -- \
  '*.cpp' '*.h' | grep -E '^(src|tests|bench)/' || true)
if [ ${#files[@]} -eq 0 ]; then
  note "no C++ file changed since $(git rev-parse --short "$base")"
  exit 0
fi

bad=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  "$format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -ne 0 ]; then
  echo "format: these files differ from .clang-format (fix with: $format -i FILE):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
note "${#files[@]} changed files since $(git rev-parse --short "$base") keep to .clang-format"
