#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AppRuntime.h"

namespace {

// An installed locale that writes numbers with a decimal comma, or nullptr.
const char* CommaLocale() {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* found = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"})
    if (found == nullptr && std::setlocale(LC_NUMERIC, name) != nullptr) found = name;
  std::setlocale(LC_NUMERIC, before.c_str());
  return found;
}

// The toolkit takes the user's locale when it starts; the C library's numbers must still be
// written with a point. Run in a fresh process, where the toolkit has not started yet.
TEST(AppRuntimeDeathTest, NumbersKeepTheirPointAfterTheToolkitStartsUnderACommaLocale) {
  const char* locale = CommaLocale();
  if (locale == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LC_ALL", locale, 1);
        qm::platform::EnsureRuntime();
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        std::exit(std::strcmp(text, "1.5") == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
