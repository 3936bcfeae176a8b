// The main of every test binary: GoogleTest, and a check after each test and at the
// end that no PC reported anything it does not model.
#include <gtest/gtest.h>

#include "common/pc/unmodelled.h"
#include "common/tests/unmodelled_check.h"

namespace testing_support {

namespace {

std::uint64_t expected_reports = 0;

class UnmodelledListener final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (pc::Unmodelled::ReportsInProcess() > expected_reports)
            std::fprintf(stderr, "%s.%s: the PC reported something it does not model\n",
                         test.test_suite_name(), test.name());
    }
};

class UnmodelledEnvironment final : public ::testing::Environment {
    void TearDown() override { CheckUnmodelledReports(); }
};

}  // namespace

void ExpectUnmodelledReports(std::uint64_t count) {
    expected_reports += count;
}

void CheckUnmodelledReports() {
    const std::uint64_t reports = pc::Unmodelled::ReportsInProcess();
    EXPECT_LE(reports, expected_reports)
        << "the PC reported something it does not model (its standard error says what)";
    expected_reports = std::max(expected_reports, reports);
}

}  // namespace testing_support

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new testing_support::UnmodelledListener);
    ::testing::AddGlobalTestEnvironment(new testing_support::UnmodelledEnvironment);
    return RUN_ALL_TESTS();
}
