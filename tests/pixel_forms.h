// The wide forms of the pixel kernels this processor runs, for tests that compare each with the
// scalar reference; FormScope switches pixel_ops_form for one scope.
#pragma once
#include <string>
#include <vector>

#include "gfx/pixel_ops.h"

inline std::vector<int> wide_forms() {
    std::vector<int> forms = {PIXEL_OPS_SSE2};
    if (pixel_ops_form_best() >= PIXEL_OPS_AVX2) forms.push_back(PIXEL_OPS_AVX2);
    if (pixel_ops_form_best() >= PIXEL_OPS_AVX512) forms.push_back(PIXEL_OPS_AVX512);
    return forms;
}

inline std::string form_name(int form) {
    return form == PIXEL_OPS_AVX512 ? "avx512" : (form == PIXEL_OPS_AVX2 ? "avx2" : "sse2");
}

struct FormScope {
    int saved;
    explicit FormScope(int form) : saved(pixel_ops_form) { pixel_ops_form = form; }
    ~FormScope() { pixel_ops_form = saved; }
};
