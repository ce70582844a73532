/*
 * Writes a report when the program dies by a fatal signal, and reads it back at a later start.
 * installCrashHandler prepares all that the handler needs: the folder's name, a spare stack and a
 * loaded unwinder. onFatalSignal then writes the signal's name on the first line and one stack
 * frame on each line after it. newCrashSummary picks the newest unseen file and
 * summariseCrashReport relies on that same layout, so the writing and reading sides must change
 * together.
 */
#include "crash_reports.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace raze::platform::desktop {
namespace {

// Each signal listed here also needs its case in signalName, or its report is headed "SIGNAL".
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};
constexpr size_t kMaxFrames = 64;
constexpr size_t kSummaryFrames = 6;
// The handler and the signal trampoline sit on top of every stack.
constexpr size_t kHandlerFrames = 2;

// Filled at install: the handler may not allocate.
char gDir[4096];
// A stack of its own lets the handler run after a stack overflow, when the normal stack has no
// room left.
alignas(16) char gAltStack[64 * 1024];

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    default:
      return "SIGNAL";
  }
}

// Decimal without allocation, for the file name.
char* appendNumber(char* at, const char* end, unsigned long v) {
  char digits[24];
  int n = 0;
  // Digits come out last first: 305 is stored as 5, 0, 3 and copied backwards. The body runs
  // before the test so that 0 still gives one digit.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && n < 24);
  while (n > 0 && at < end) *at++ = digits[--n];
  return at;
}

// Stops at `end` instead of overrunning, and writes no terminator; the caller adds it.
char* appendText(char* at, const char* end, const char* text) {
  while (*text && at < end) *at++ = *text++;
  return at;
}

void onFatalSignal(int sig) {
  char path[sizeof gDir + 64];
  // One byte is held back for the terminator, so even a cut path is a valid string.
  char* end = path + sizeof path - 1;
  char* at = appendText(path, end, gDir);
  at = appendText(at, end, "/crash-");
  at = appendNumber(at, end, static_cast<unsigned long>(time(nullptr)));
  at = appendText(at, end, ".txt");
  *at = '\0';
  // Two crashes within one second share a name, and the later report replaces the earlier.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const char* name = signalName(sig);
    ssize_t ignored = write(fd, name, strlen(name));
    ignored = write(fd, "\n", 1);
    (void)ignored;
    void* frames[kMaxFrames];
    const int n = backtrace(frames, static_cast<int>(kMaxFrames));
    // Writes straight to the descriptor; backtrace_symbols() would allocate, which may hang or
    // fail after a crash in the heap.
    backtrace_symbols_fd(frames, n, fd);
    close(fd);
  }
  // SA_RESETHAND gave the default action back: dying by the signal keeps core dumps working.
  (void)raise(sig);
}

// "./prog(_Z5innerv+0x12) [0x55...]" → "inner()"; empty when the line names no function.
std::string functionOf(const std::string& line) {
  const auto open = line.find('(');
  const auto plus = line.find_first_of("+)", open == std::string::npos ? 0 : open);
  // A frame without a symbol, such as "./prog(+0x12ab) [0x55...]", has its plus right after the
  // bracket and gives no name.
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return {};
  const std::string mangled = line.substr(open + 1, plus - open - 1);
  if (mangled.rfind("_Z", 0) != 0) return mangled;  // C names ("main") stay as they are
  int status = 0;
  // The demangler allocates with malloc, so the result goes back through free.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

}  // namespace

void installCrashHandler(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  ::chmod(dir.c_str(), 0700);  // shared with the logs, which name headsets
  const std::string d = dir.string();
  // A folder name that does not fit with its terminator leaves the handler uninstalled, and
  // signals act as before.
  if (d.size() >= sizeof gDir) return;
  std::memcpy(gDir, d.c_str(), d.size() + 1);
  // backtrace() loads libgcc on first use; that must not happen inside the handler.
  void* warm[1];
  backtrace(warm, 1);
  stack_t stack{};
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof gAltStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  // SA_ONSTACK is what makes the handler use the stack set above.
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

std::string summariseCrashReport(const std::string& text) {
  std::istringstream lines(text);
  std::string signal;
  if (!std::getline(lines, signal) || signal.rfind("SIG", 0) != 0) return "unreadable report";
  std::vector<std::string> names;
  std::string line;
  for (size_t i = 0; std::getline(lines, line); ++i) {
    // Counts lines, not names, so the two top frames are dropped whether or not they carry a
    // symbol.
    if (i < kHandlerFrames) continue;
    auto name = functionOf(line);
    if (!name.empty()) names.push_back(std::move(name));
    if (names.size() == kSummaryFrames) break;
  }
  std::string summary = signal + ":";
  for (size_t i = 0; i < names.size(); ++i) summary += (i ? " < " : " ") + names[i];
  return summary;
}

std::optional<std::string> newCrashSummary(const std::filesystem::path& dir, Defaults& defaults) {
  // Modification times as seconds since the epoch: stat, as the file clock's epoch is not Unix.
  long seen = 0;
  // With no stored value, or one that is no number, this is 0 and any report counts as new.
  if (auto v = defaults.get("lastCrashSeen")) seen = std::strtol(v->c_str(), nullptr, 10);
  std::error_code ec;
  std::optional<std::filesystem::path> newest;
  long newestAt = seen;
  // A folder that cannot be opened gives an empty loop through the error code.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("crash-", 0) != 0 || entry.path().extension() != ".txt") continue;
    struct stat st {};
    if (stat(entry.path().c_str(), &st) != 0) continue;
    // Strictly later, so the report seen last time does not return. With 100 remembered and files
    // at 100, 120 and 110, the one at 120 wins and the one at 110 is never summarised.
    if (st.st_mtime > newestAt) {
      newestAt = st.st_mtime;
      newest = entry.path();
    }
  }
  if (!newest) return std::nullopt;
  // Stored before the file is read, so a report that cannot be opened is mentioned once, not at
  // every start.
  defaults.set("lastCrashSeen", std::to_string(newestAt));
  std::ifstream in(*newest);
  if (!in) return "unreadable report";
  std::stringstream text;
  text << in.rdbuf();
  return summariseCrashReport(text.str());
}

}  // namespace raze::platform::desktop
