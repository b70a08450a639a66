// Every committed fuzz input, run through its fuzz target in the ordinary test
// binary: the corpus doubles as a table of regression cases. An input that once
// crashed a target is added to that target's corpus directory and from then on runs
// here in every build, with or without sanitizers and with no fuzzer at hand.
//
// The targets are compiled in here under names of their own, so that the entry
// points, each called LLVMFuzzerTestOneInput in its fuzzer, can live in one binary.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#define LLVMFuzzerTestOneInput fuzzNumber
#include "tests/fuzz/number_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzQuestionChecker
#include "tests/fuzz/question_checker_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzTextReader
#include "tests/fuzz/text_reader_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzKeyDecoder
#include "tests/fuzz/key_decoder_fuzz.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput fuzzJournalReader
#include "journal/journal_reader_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {
namespace fs = std::filesystem;

using FuzzTarget = int (*)(const std::uint8_t*, std::size_t);

struct Target {
  const char* corpus;
  FuzzTarget run;
};

// A target that finds a fault aborts, which ends this test binary with the input's
// name as the last trace printed.
TEST(FuzzCorpus, EveryCommittedInputRunsClean) {
  const Target targets[] = {{"number", fuzzNumber},
                            {"question_checker", fuzzQuestionChecker},
                            {"text_reader", fuzzTextReader},
                            {"key_decoder", fuzzKeyDecoder},
                            {"journal_reader", fuzzJournalReader}};
  for (const Target& target : targets) {
    const fs::path dir = fs::path(KESMAINT_FUZZ_CORPUS_DIR) / target.corpus;
    std::size_t inputs = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
      std::cerr << "fuzz input " << entry.path().string() << "\n";
      EXPECT_EQ(target.run(bytes.data(), bytes.size()), 0) << entry.path();
      ++inputs;
    }
    EXPECT_GT(inputs, 0u) << dir;
  }
}

}  // namespace
