#!/bin/sh
# Link launcher of the program: runs the link command it is given, then appends the data pack
# to the executable that command wrote (the file after -o).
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
exec "$vellpack" --append-to "$out" "$pack"
