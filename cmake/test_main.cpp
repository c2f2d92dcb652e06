// The main of every test binary: GoogleTest's, except that a run whose every test skipped exits 77.
// CTest runs one process per test suite and reads that code as "skipped" (SKIP_RETURN_CODE);
// an output pattern cannot say "all skipped and none failed", and would hide a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (rc == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0 && run.failed_test_count() == 0)
    return 77;
  return rc;
}
