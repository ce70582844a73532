// read_paired of arbitrary bytes, then the rewrite cycle the engine performs after every change:
// after one rewrite the file is normalised, and further rewrites change nothing.

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "entries.h"
#include "paired/store.h"

namespace raze::fuzz {
namespace {

// The store syncs every write; on a memory file system that costs nothing. TMPDIR wins.
std::filesystem::path temp_root() {
  if (std::getenv("TMPDIR") != nullptr) return std::filesystem::temp_directory_path();
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path();
}

// Never destroyed, so the exit handler that removes it still has it.
const std::filesystem::path& folder() {
  static const std::filesystem::path* dir = [] {
    std::string templ = (temp_root() / "raze-fuzz-paired-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) return new std::filesystem::path();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder(), ec);
    });
    return new std::filesystem::path(templ);
  }();
  return *dir;
}

bool lower_hex_key(const std::string& key) {
  return key.size() == 64 && key.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

bool paired_store(Input in) {
  if (folder().empty()) return false;
  const auto path = folder() / "paired.txt";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    if (!out) return false;
  }
  PairedLeftovers kept;
  const auto first = read_paired(path, &kept);
  for (const auto& h : first) {
    if (!lower_hex_key(h.key)) fail("read_paired kept a key that is not 64 lowercase hex digits");
  }
  if (!write_paired(path, first, kept.unread)) fail("paired.txt could not be rewritten");
  PairedLeftovers keptAgain;
  const auto second = read_paired(path, &keptAgain);
  if (second.size() != first.size()) fail("rewriting paired.txt changed the number of headsets");
  if (keptAgain.unread != kept.unread) fail("rewriting paired.txt changed the lines it keeps");
  if (!write_paired(path, second, keptAgain.unread)) fail("paired.txt could not be rewritten");
  PairedLeftovers keptLast;
  if (read_paired(path, &keptLast) != second || keptLast.unread != keptAgain.unread) {
    fail("paired.txt is not stable after one rewrite");
  }
  return true;
}

}  // namespace raze::fuzz
