// Every test binary fails when the PC reported something it does not model, unless
// the test provoked that report on purpose and said so.
#pragma once

#include <cstdint>

namespace testing_support {

// The current test provokes `count` more reports on purpose.
void ExpectUnmodelledReports(std::uint64_t count);
// Adds a failure when the PCs of this process reported more than was expected.
void CheckUnmodelledReports();

}  // namespace testing_support
