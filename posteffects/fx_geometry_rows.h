// What the geometry rows (fx_geometry.cpp, fx_zoom.cpp) share: the call's state, the exchange with
// its slot's work frame and the four-pixel moves.
#pragma once
#include <cstdint>

#include "base/frame.h"
#include "base/util.h"
#include "mixer/module.h"
#include "posteffects/posteffects.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The call's frame, its slot's work frame and its state, or null when any is missing.
inline PosteffectState* fx_call_state(ModuleCall* call) {
    if (!call || !call->params || !call->frame || !*call->frame || call->slot >= FRAME_SLOTS) return nullptr;
    return static_cast<PosteffectState*>(call->params);
}

inline void fx_exchange_work(ModuleCall* call) { swap_ptr(call->frame, &work_frames[call->slot]); }

#if defined(__SSE2__)
inline __m128i load4(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store4(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif
