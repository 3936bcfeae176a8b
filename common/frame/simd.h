// The vector instructions the programs' tuned routines are built for. A routine
// runs the best version that this build and this CPU have; tests and benchmarks may
// force a lesser one, to check and time every version on one machine.
#pragma once

#include <string_view>

// A routine built for AVX2 beside the build's own instruction set, to be called only
// where SimdInUse() is Simd::avx2.
#define MODE13_TARGET_AVX2 __attribute__((target("avx2")))

namespace frame {

// In order of preference; each version computes exactly what the plain one does.
enum class Simd { plain, sse2, avx2 };

// The best this build can run here: AVX2 only on an x86-64 CPU that has it (never in
// WebAssembly, whose SIMD is what the SSE2 versions compile to).
Simd SimdAvailable();
// What the tuned routines use: SimdAvailable(), or what ForceSimd chose.
Simd SimdInUse();
// Runs the routines at `level` from now on; false, and nothing changed, when this
// build or this CPU does not have it.
bool ForceSimd(Simd level);
std::string_view SimdName(Simd level);

}  // namespace frame
