// A crashing child leaves a report; the next start tells of it once.

#include "crash_reports.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>

// Not inlined and exported, so that the report can name it.
[[gnu::noinline]] void raze_test_crash_here() {
  // The pointer is itself volatile, so the compiler must load it and cannot assume null; the
  // volatile target keeps the write from being dropped.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

namespace raze::platform::desktop {
namespace {

// Stands in for stored settings: values last as long as the object, and set() cannot fail.
class MemoryDefaults final : public Defaults {
 public:
  std::optional<std::string> get(const std::string& key) override {
    auto it = values.find(key);
    return it == values.end() ? std::nullopt : std::optional(it->second);
  }
  bool set(const std::string& key, const std::string& value) override {
    values[key] = value;
    return true;
  }
  std::map<std::string, std::string> values;
};

TEST(CrashReports, ACrashIsReportedOnceWithItsStack) {
  // The process id keeps parallel runs apart; the removal clears a folder left by an earlier run
  // under the same id.
  const auto dir =
      std::filesystem::temp_directory_path() / ("raze-crash-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  // The handler is installed and the crash happens in the child alone, so the test process
  // survives to read the report.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    installCrashHandler(dir);
    raze_test_crash_here();
    // Reached only if the write did not crash. The child then exits normally, WIFSIGNALED is false
    // and the test fails; _exit skips the exit handlers inherited from the test process.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);  // it still dies by the signal

  MemoryDefaults defaults;
  // Both calls get the same folder and the same defaults, so the second shows that a report
  // already told isn't told again.
  const auto summary = newCrashSummary(dir, defaults);
  ASSERT_TRUE(summary);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(summary->rfind("SIGSEGV: ", 0), 0u) << *summary;
  EXPECT_NE(summary->find("raze_test_crash_here"), std::string::npos) << *summary;
  EXPECT_FALSE(newCrashSummary(dir, defaults));  // told once
  std::filesystem::remove_all(dir);
}

TEST(CrashReports, SummaryTakesSixFunctionsAfterTheHandler) {
  // The handler's frame and the nameless libc frame are left out. Of the eight named frames that
  // follow, _Z1av and _Z1bv are demangled to a() and b(), the list stops after e, and f, g and the
  // last nameless frame are not shown.
  std::string report = "SIGABRT\n./app(handler+0x1) [0x1]\n/lib/libc.so.6(+0x3c050) [0x2]\n";
  for (const char* f : {"_Z1av", "_Z1bv", "main", "c", "d", "e", "f", "g"}) {
    report += std::string("./app(") + f + "+0x10) [0x3]\n";
  }
  report += "./app(+0x99) [0x4]\n";
  EXPECT_EQ(summariseCrashReport(report), "SIGABRT: a() < b() < main < c < d < e");
  EXPECT_EQ(summariseCrashReport("SIGSEGV\n"), "SIGSEGV:");
  EXPECT_EQ(summariseCrashReport("{\"json\": 1}"), "unreadable report");
}

}  // namespace
}  // namespace raze::platform::desktop
