// `make run` builds and starts the program alone: a user's first start must not wait for the
// tests and the benchmarks to compile. `make test` builds everything.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The lines a command printed, or nothing when it could not run.
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buffer{};
  std::string all;
  while (std::fgets(buffer.data(), int(buffer.size()), p) != nullptr) all += buffer.data();
  ::pclose(p);
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The build tree this test runs from (the test programs lie at its top).
fs::path BuildTree() {
  std::error_code e;
  const fs::path self = fs::read_symlink("/proc/self/exe", e);
  return e ? fs::path() : self.parent_path();
}

}  // namespace

TEST(MakeRun, BuildsOnlyTheProgramBeforeStartingIt) {
  const std::string tree = (fs::temp_directory_path() / "qm-make-run-dry").string();
  const auto recipe = Lines("make -n -C '" QM_SOURCE_DIR "' run BUILD='" + tree + "' 2>&1");
  ASSERT_FALSE(recipe.empty()) << "make is not installed";
  int builds = 0;
  bool starts = false;
  for (const std::string& line : recipe) {
    if (Has(line, "cmake --build")) {
      ++builds;
      EXPECT_TRUE(Has(line, "--target quellmar")) << line;
    }
    if (Has(line, tree + "/quellmar")) starts = true;
  }
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(starts);

  // `make test` still builds the whole tree.
  const auto test = Lines("make -n -C '" QM_SOURCE_DIR "' test BUILD='" + tree + "' 2>&1");
  bool whole = false;
  for (const std::string& line : test)
    if (Has(line, "cmake --build") && !Has(line, "--target")) whole = true;
  EXPECT_TRUE(whole);
}

TEST(MakeRun, TheProgramNeedsNoTestNorBenchmarkSource) {
  const fs::path tree = BuildTree();
  if (tree.empty() || !fs::exists(tree / "build.ninja") || ::access("/usr/bin/ninja", X_OK) != 0)
    GTEST_SKIP() << "not run from a Ninja build tree";
  const auto inputs = Lines("ninja -C '" + tree.string() + "' -t inputs quellmar 2>/dev/null");
  ASSERT_GT(inputs.size(), 100u);
  for (const std::string& input : inputs) {
    // The include check is the gate every library passes before it compiles; no test.
    if (Has(input, "tests/checks/IncludeLayerCheck")) continue;
    EXPECT_FALSE(Has(input, "tests/") || Has(input, "bench/") || Has(input, "gtest") ||
                 Has(input, "benchmark"))
        << input;
  }
}
