// Runs the reader's fuzz target over every file of the seed corpus (made by zgtool at build time),
// of tests/fuzz/peers/ (archives other tools wrote) and of tests/fuzz/regressions/ (inputs the
// fuzzer once found), one test case per .zg file, so that the normal suite and its sanitizer
// build replay them.

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const char* pszDir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(pszDir, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".zg")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class ReplayInput : public testing::Test {
public:
    explicit ReplayInput(fs::path path) : m_path(std::move(path)) {}

    void TestBody() override {
        std::ifstream in(m_path, std::ios::binary);
        ASSERT_TRUE(in) << m_path;
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            0);
    }

private:
    fs::path m_path;
};

std::string CaseName(const fs::path& path) {
    return orlemo::test::CaseName(path.stem().string());
}

} // namespace

// The seed corpus is made at build time: an empty one means that step did not run.
TEST(ReaderFuzzCorpus, SeedCorpusIsThere) {
    EXPECT_GE(Inputs(ORLEMO_FUZZ_SEED_DIR).size(), 10u) << ORLEMO_FUZZ_SEED_DIR;
    EXPECT_GE(Inputs(ORLEMO_FUZZ_PEER_DIR).size(), 10u) << ORLEMO_FUZZ_PEER_DIR;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& [suite, dir] :
         {std::pair{"ReaderFuzzSeed", ORLEMO_FUZZ_SEED_DIR},
          std::pair{"ReaderFuzzPeer", ORLEMO_FUZZ_PEER_DIR},
          std::pair{"ReaderFuzzRegression", ORLEMO_FUZZ_REGRESSION_DIR}}) {
        for (const fs::path& path : Inputs(dir)) {
            testing::RegisterTest(suite, CaseName(path).c_str(), nullptr, nullptr, __FILE__,
                                  __LINE__,
                                  [path]() -> testing::Test* { return new ReplayInput(path); });
        }
    }
    return RUN_ALL_TESTS();
}
