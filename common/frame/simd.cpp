// The choice of vector instructions, made once from what the CPU reports.
#include "common/frame/simd.h"

#include <atomic>

namespace frame {

namespace {

Simd Detect() {
#if defined(__x86_64__)
    // The CPU's own report, which also says whether the system saves the wide registers.
    if (__builtin_cpu_supports("avx2")) return Simd::avx2;
#endif
#if defined(__SSE2__)
    return Simd::sse2;
#else
    return Simd::plain;
#endif
}

std::atomic<Simd>& InUse() {
    static std::atomic<Simd> level{SimdAvailable()};
    return level;
}

}  // namespace

Simd SimdAvailable() {
    static const Simd available = Detect();
    return available;
}

Simd SimdInUse() {
    return InUse().load(std::memory_order_relaxed);
}

bool ForceSimd(Simd level) {
    if (level > SimdAvailable()) return false;
    InUse().store(level, std::memory_order_relaxed);
    return true;
}

std::string_view SimdName(Simd level) {
    switch (level) {
        case Simd::avx2:
            return "avx2";
        case Simd::sse2:
            return "sse2";
        case Simd::plain:
            break;
    }
    return "plain";
}

}  // namespace frame
