#!/usr/bin/env bash
# Checks that no top folder includes a header of a top folder above it in scripts/folder-order.txt,
# and that every folder of IQ_SUBDIRS (CMakeLists.txt) stands in that order. Prints one line per
# offending include and exits 1 when there is one; exits 0 with "include order: ok" otherwise.
#
# An include is found as the compiler would find it among our files: beside the including file,
# from the top of the tree, or by the path it names at the end of a file's path anywhere in the
# ordered folders (the libraries publish their folders as include paths). ui_<form>.h stands for
# the form <form>.ui. An include that names none of our files (Qt, OpenCV, the C++ library) is
# not ours to order. Tests are not checked: they may reach any folder.
set -euo pipefail
cd "$(dirname "$0")/.."

order_file=scripts/folder-order.txt
mapfile -t folders < <(grep -Ev '^[[:space:]]*(#|$)' "$order_file" | awk '{print $1}')

status=0
# Every folder of the build is ordered, and every ordered folder exists.
mapfile -t built < <(awk '/^set\(IQ_SUBDIRS/ {inside = 1; next} inside && /\)/ {inside = 0} inside {print $1}' CMakeLists.txt)
for dir in "${built[@]}"; do
  if ! printf '%s\n' "${folders[@]}" | grep -qx "$dir"; then
    echo "$order_file: the top folder $dir of IQ_SUBDIRS is not in the order"
    status=1
  fi
done
for dir in "${folders[@]}"; do
  if [ ! -d "$dir" ]; then
    echo "$order_file: $dir is not a folder of the tree"
    status=1
  fi
done
[ "$status" -eq 0 ] || exit 1

file_list=$(mktemp)
include_list=$(mktemp)
trap 'rm -f "$file_list" "$include_list"' EXIT
find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \
  -o -name '*.ui' \) | sort >"$file_list"
grep -Ev '\.ui$' "$file_list" | xargs grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' \
  >"$include_list" || true

awk -v order="$(printf '%s ' "${folders[@]}")" '
function top(path) { return substr(path, 1, index(path, "/") - 1) }
function base(path,   n, parts) { n = split(path, parts, "/"); return parts[n] }
function dir(path) { sub(/\/[^\/]*$/, "", path); return path }
# a/b/../c -> a/c, ./x -> x
function clean(path,   n, parts, out, i, k) {
  n = split(path, parts, "/"); k = 0
  for (i = 1; i <= n; ++i) {
    if (parts[i] == "." || parts[i] == "") continue
    if (parts[i] == ".." && k > 0) { --k; continue }
    out[++k] = parts[i]
  }
  path = ""
  for (i = 1; i <= k; ++i) path = path (i > 1 ? "/" : "") out[i]
  return path
}
BEGIN {
  n = split(order, names, " ")
  for (i = 1; i <= n; ++i) rank[names[i]] = i
}
FNR == NR { known[$0] = 1; named[base($0)] = named[base($0)] "\n" $0; next }
{
  colon = index($0, ":"); file = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
  colon = index(rest, ":"); line = substr(rest, 1, colon - 1); text = substr(rest, colon + 1)
  if (!match(text, /["<][^">]+[">]/)) next
  target = substr(text, RSTART + 1, RLENGTH - 2)
  written = target
  name = base(target)
  if (name ~ /^ui_.*\.h$/) { form = substr(name, 4); sub(/\.h$/, ".ui", form); name = form; sub(/[^\/]*$/, form, target) }
  from = top(file)
  found = ""
  near = clean(dir(file) "/" target)
  if (near in known) found = near
  else if (target in known) found = target
  else {
    k = split(named[name], candidates, "\n")
    for (i = 1; i <= k; ++i) {
      c = candidates[i]
      if (c == "" || (c != target && substr(c, length(c) - length(target)) != "/" target)) continue
      # The nearest: its own folder first, then the lowest.
      if (found == "" || top(c) == from || (top(found) != from && rank[top(c)] < rank[top(found)])) found = c
    }
  }
  if (found == "" || top(found) == from || rank[top(found)] < rank[from]) next
  printf "%s:%s: includes %s (%s) of %s, above %s\n", file, line, written, found, top(found), from
  bad = 1
}
END { exit bad }
' "$file_list" "$include_list" || status=1

if [ "$status" -eq 0 ]; then
  echo "include order: ok"
fi
exit "$status"
