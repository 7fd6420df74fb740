#!/usr/bin/env bash
# CI: the source-slot, hand-off, band-pool, banded zt-3d, banded logo and banded VECTORIZE tests under
# ThreadSanitizer.
# Slots render on the render workers at the same time and passes run on the band pool, so both must
# stay free of races.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== source-slot, hand-off and band-pool tests (thread sanitizer)"
cmake -S . -B build-tsan -G Ninja -DVELL_TSAN=ON -DVELL_BENCH=OFF
cmake --build build-tsan --target sources_test engine_test band_pool_test zt3d_test pellox_test fx_vectorize_test
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -R '^(sources|Engine\.Handoff|Engine\.Workers|BandPool|Zt3d\.TwoSlots|Zt3d\.PassesInBands|Pellox\.FusedFrame|VectorizeSplit\.SplitInBands|VectorizeStore\.Row(InBands|OnFollowingFrames))' --output-on-failure
