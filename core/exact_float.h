// The sample and unit math is byte-exact only when single-precision steps
// are carried out in single precision. Compilers that evaluate float
// expressions wider (x87 code, as on 32-bit x86 without SSE) would change
// the output; the build refuses them. On x86 use -msse2 -mfpmath=sse.
#pragma once

#include <cfloat>

static_assert(FLT_EVAL_METHOD == 0,
              "float arithmetic must be evaluated in float (FLT_EVAL_METHOD 0); "
              "on x86 build with -msse2 -mfpmath=sse");
