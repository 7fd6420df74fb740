// Which forms the posteffect kernels run: the scalar references, SSE2, or AVX2 or AVX-512 (F, BW,
// VL and VBMI) where the processor has them; each form includes the ones before it. Chosen once at
// start; tests set fx_form to each form in turn and compare the bytes.
#pragma once

enum FxForm { FX_FORM_SCALAR = 0, FX_FORM_SSE2 = 1, FX_FORM_AVX2 = 2, FX_FORM_AVX512 = 3 };

// The form the fast kernels take; never above fx_form_best().
extern int fx_form;
int fx_form_best();
