#!/usr/bin/env bash
# Soak: the whole show played ten times, each play one run of the program (headless, fixed 40-ms
# steps, no pacing, the render workers), with its peak resident memory (VmHWM) taken as it ends.
# Fails when a play from the second on peaks higher than the second play, by more than the slack.
#   tools/soak.sh [BUILD] [plays] [frames]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
plays=${2:-10}
frames=${3:-5500}
slack_kb=${SOAK_SLACK_KB:-4096}  # allocator noise between plays of the same show
scratch=$(mktemp -d /tmp/soak.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cd "$build/show"
base=""
fail=0
for i in $(seq 1 "$plays"); do
  # GNU time's %M is the child's maximum resident set, VmHWM at its end, in KB
  /usr/bin/time -f "%M" -o "$scratch/rss" env VELL_VIDEO=headless VELL_AUDIO=silent VELL_SEED=1 \
    VELL_OPTIONS="fps25;fps_nolimit;noloader;render_mth=4" VELL_FRAMES="$frames" \
    VELL_INSTANCE_LOCK="$scratch/lock" ../vellantrope 1 > "$scratch/log" 2>&1 || {
    echo "soak: play $i failed"; tail -20 "$scratch/log"; exit 1; }
  rss=$(tail -1 "$scratch/rss")
  echo "soak: play $i max RSS ${rss} KB"
  if [ "$i" -eq 2 ]; then base=$rss; fi
  if [ -n "$base" ] && [ "$rss" -gt $((base + slack_kb)) ]; then
    echo "soak: play $i grew past the second play's ${base} KB"; fail=1
  fi
done
exit $fail
