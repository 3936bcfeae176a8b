// Tuned routines come in a version for each instruction set; a test runs its check with
// every version this build and this CPU have.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/frame/simd.h"

namespace mode13_test {

// `check` once with each instruction set forced in turn, the best first; the best is
// in use again afterwards.
template <typename Check>
void ForEachSimd(Check check) {
    for (frame::Simd level : {frame::Simd::avx2, frame::Simd::sse2, frame::Simd::plain}) {
        if (!frame::ForceSimd(level)) continue;
        SCOPED_TRACE("with " + std::string(frame::SimdName(level)));
        check(level);
    }
    frame::ForceSimd(frame::SimdAvailable());
}

}  // namespace mode13_test
