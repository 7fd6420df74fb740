#!/usr/bin/env bash
# CI: the source-slot tests under ThreadSanitizer. Slots render on the render workers at the same
# time, so the slot glue must stay free of data races.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== source-slot tests (thread sanitizer)"
cmake -S . -B build-tsan -G Ninja -DVELL_TSAN=ON -DVELL_BENCH=OFF
cmake --build build-tsan --target sources_test zt3d_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -R "^(sources|Zt3d\.TwoSlots)" --output-on-failure
