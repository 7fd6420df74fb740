#!/usr/bin/env bash
# Frames per second of the whole show as a user sees them: the release build headless, at a fixed
# 25-fps step and without the loader, timed by the wall clock from "inner loop start" to the end.
#   tools/timeshow.sh [BUILD] [render_mth] [frames] [extra option lines]
# e.g. taskset -c 0-3 tools/timeshow.sh build 4 3000 "resolution_x=1920;resolution_y=1080"
set -euo pipefail
build=${1:-build}
mth=${2:-4}
frames=${3:-3000}
extra=${4:-}
build=$(cd "$build" && pwd)
opts="fps25;noloader;render_mth=$mth"
[ -n "$extra" ] && opts="$opts;$extra"
lock=$(mktemp -u /tmp/timeshow.XXXXXX.lock)
start=""
cd "$build/show"
while IFS= read -r line; do
  case $line in
    *"inner loop start"*) start=$EPOCHREALTIME ;;
  esac
done < <(VELL_VIDEO=headless VELL_AUDIO=silent VELL_LOG=stderr VELL_SEED=1 VELL_OPTIONS="$opts" \
         VELL_FRAMES="$frames" VELL_INSTANCE_LOCK="$lock" ../vellantrope 1 2>&1 >/dev/null)
end=$EPOCHREALTIME
rm -f "$lock"
if [ -z "$start" ]; then
  echo "timeshow: the show never reached its inner loop" >&2
  exit 1
fi
awk -v s="$start" -v e="$end" -v n="$frames" -v o="$opts" \
  'BEGIN { t = e - s; printf "%s: %d frames in %.2f s, %.1f fps\n", o, n, t, n / t }'
