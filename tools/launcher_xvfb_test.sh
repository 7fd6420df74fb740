#!/usr/bin/env bash
# The setup launcher on a real X server: started with no argument it shows its 528 x 168 window with
# the run modes; key 3 changes nothing, key 1 ends it with code 0 and starts the program again with
# the parameter "1" in the same folder.
#
#   launcher_xvfb_test.sh PROGRAM RUN_FOLDER
#
# Exits 0 when all holds, 1 on a fault, 77 (skipped) without Xvfb, xdotool, x11-utils, ImageMagick
# or a built data pack.
set -u
bin="${1:?program}"
show="${2:?run folder}"
SKIP=77
TITLE="Quorvane - Pellox Collective 2026"

for tool in Xvfb xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool missing"; exit $SKIP; }
done
[ -x "$bin" ] || { echo "SKIP: no program $bin"; exit $SKIP; }
[ -f "$show/vellantrope.dat" ] && [ -d "$show/dat" ] || { echo "SKIP: no run folder with a data pack"; exit $SKIP; }

tmp=$(mktemp -d /tmp/vell_launcher_XXXXXX)
xvfb_pid=""
app_pid=""
child_pid=""
stop_pid() {  # ends one process of ours by its id, harder when it does not go
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
}
cleanup() {
  stop_pid "$child_pid"
  stop_pid "$app_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- program log (last lines)"
  tail -n 30 "$tmp/log" 2>/dev/null
  exit 1
}

# A server on a display number that it picks itself and reports once it takes connections.
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; kill -0 $xvfb_pid 2>/dev/null || break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "SKIP: Xvfb did not start"; cat "$tmp/xvfb.log"; exit $SKIP; }
export DISPLAY=":$(head -n1 "$tmp/display")"

# The run folder's copy: the pack and the data beside the start folder, as in the show's own folder.
run="$tmp/run"
mkdir "$run"
ln -s "$(readlink -f "$show/dat")" "$run/dat"
ln -s "$(readlink -f "$show/vellantrope.dat")" "$run/vellantrope.dat"
run=$(readlink -f "$run")
exe=$(readlink -f "$bin")

# The restarted show inherits these: it ends by itself after a few frames, on a lock of this test's own.
cd "$run" || fail "no run folder"
env -u VELL_VIDEO VELL_AUDIO=silent VELL_LOG=stderr VELL_FRAMES=400 VELL_INSTANCE_LOCK="$tmp/lock" \
  "$exe" 2>"$tmp/log" >/dev/null &
app_pid=$!

wid=$(timeout 20 xdotool search --sync --name "^${TITLE}\$" 2>/dev/null | head -n1)
[ -n "$wid" ] || fail "no launcher window titled \"$TITLE\""
info=$(xwininfo -id "$wid")
grep -q "Width: 528" <<<"$info" && grep -q "Height: 168" <<<"$info" || fail "window not 528 x 168: $info"

# Pixels of the cells: x = column * 8 + pixel, y = row * 8 + pixel; text k sits at row k + 1.
pixel() { convert "$tmp/s.png" -format "%[pixel:p{$1,$2}]" info: 2>/dev/null; }
want=(
  "12 44 srgb(255,160,0) band blank in #37#"
  "337 67 srgb(0,0,0) ink of the block letter A in #37#"
  "336 67 srgb(255,160,0) beside the ink of the block letter A"
  "25 35 srgb(160,224,255) ink of the maker line's a in #02#"
  "20 12 srgb(0,0,0) a cell no text reaches"
  "520 44 srgb(0,0,0) right of the band"
)
ok=0
for _ in $(seq 1 50); do  # the first passes may not have reached the screen yet
  kill -0 $app_pid 2>/dev/null || fail "the launcher ended by itself"
  import -window "$wid" "$tmp/s.png" 2>/dev/null
  ok=1
  for w in "${want[@]}"; do
    read -r x y colour what <<<"$w"
    [ "$(pixel "$x" "$y")" = "$colour" ] || { ok=0; break; }
  done
  [ $ok = 1 ] && break
  sleep 0.2
done
if [ $ok != 1 ]; then
  for w in "${want[@]}"; do
    read -r x y colour what <<<"$w"
    got=$(pixel "$x" "$y")
    [ "$got" = "$colour" ] || echo "pixel $x,$y ($what): $got, not $colour"
  done
  fail "the launcher's pixels are not what its cells give"
fi

# Keys through XTEST to the focused window, as a keyboard would send them.
timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || fail "cannot focus the launcher"
xdotool key 3
sleep 1
kill -0 $app_pid 2>/dev/null || fail "key 3 ended the launcher"
grep -q "restart in mode" "$tmp/log" && fail "key 3 started a restart"

xdotool key 1
rc=""
for _ in $(seq 1 100); do kill -0 $app_pid 2>/dev/null || break; sleep 0.1; done
kill -0 $app_pid 2>/dev/null && fail "key 1 did not end the launcher"
wait $app_pid
rc=$?
app_pid=""
[ "$rc" = 0 ] || fail "the launcher ended with code $rc"

# The new process: the program's own path and "1", in the launcher's folder.
want_cmdline=$(printf '%s|1|' "$exe")
for _ in $(seq 1 50); do
  for p in /proc/[0-9]*; do
    [ "$(tr '\0' '|' <"$p/cmdline" 2>/dev/null)" = "$want_cmdline" ] || continue
    [ "$(readlink "$p/cwd" 2>/dev/null)" = "$run" ] || continue
    child_pid=${p#/proc/}
    break 2
  done
  sleep 0.1
done
[ -n "$child_pid" ] || fail "no process \"$exe 1\" in $run after the restart"
sleep 0.5
kill -0 "$child_pid" 2>/dev/null || fail "the restarted program ended at once (a second instance?)"
echo "PASS: launcher window, pixels, key 3 ignored, key 1 restarted as pid $child_pid"
exit 0
