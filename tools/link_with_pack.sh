#!/bin/sh
# Link launcher of the program: runs the link command it is given, keeps the symbols in
# OUTPUT.debug, then appends the data pack to the executable that command wrote (the file after -o).
#   link_with_pack.sh VELLPACK PACK LINK-COMMAND...
set -e
vellpack=$1
pack=$2
shift 2
"$@"
out=""
previous=""
for arg in "$@"; do
  [ "$previous" = "-o" ] && out=$arg
  previous=$arg
done
if [ -z "$out" ]; then
  echo "link_with_pack: no -o in the link command" >&2
  exit 1
fi
# The pack after the ELF image keeps some tools (perf among them) from reading the program's own
# symbols; a copy of them beside it, named by a debug link, is where they look next.
if command -v objcopy >/dev/null 2>&1; then
  objcopy --only-keep-debug "$out" "$out.debug"
  objcopy --add-gnu-debuglink="$out.debug" "$out"
fi
exec "$vellpack" --append-to "$out" "$pack"
