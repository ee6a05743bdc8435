#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_input.h"

// Every input the fuzzer ever broke the solver with, and the seeds, replayed
// through the harness: it aborts on a broken promise, and the sanitizer build
// (make test-sanitize) catches memory errors and undefined behaviour.
TEST(FuzzRegressions, EveryStoredInputRunsCleanly) {
  int replayed = 0;
  for (const char* folder : {PEMVO_FUZZ_DIR "/regressions", PEMVO_FUZZ_DIR "/seeds"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      std::ifstream file(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                            std::istreambuf_iterator<char>()};
      pemvo::fuzz::runFuzzInput(bytes.data(), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 6);
}
