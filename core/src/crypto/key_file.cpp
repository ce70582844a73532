#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "crypto/keypair.h"
#include "lib/fd.h"
#include "lib/private_file.h"
#include "lib/records.h"
#include "lib/utf8.h"

namespace raze {
namespace {

struct FileText {
  std::string bytes;
  mode_t mode = 0;
  bool have_mode = false;
};

// The whole file and its mode, read through one descriptor so both describe the same file;
// an error when it exists but cannot be read (ENOENT when it does not exist).
Result<FileText> read_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error::from_errno("open " + path.string());
  FileText file;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error{EISDIR, path.string() + " is a folder, not a key file"};
    file.mode = st.st_mode;
    file.have_mode = true;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno("read " + path.string());
    }
    file.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return file;
}

// Where a damaged key is kept: beside it, named by the UTC time of the discovery.
std::filesystem::path damaged_path(const std::filesystem::path& path) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  std::string stamp = std::to_string(now);  // should the date not fit, which it always does
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &utc) != 0) stamp = text;
  std::filesystem::path aside = path;
  aside += ".damaged-" + stamp;
  for (int n = 2; std::filesystem::exists(aside) && n < 100; ++n) {
    aside = path;
    aside += ".damaged-" + stamp + "-" + std::to_string(n);
  }
  return aside;
}

std::optional<std::array<uint8_t, 32>> key_from_hex(std::string_view line) {
  const auto bytes = from_hex(utf8::trim(line));
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<uint8_t, 32> key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

std::span<const uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Written beside the key and renamed over it, so a crash never leaves a half-written key
// (which would silently give the host a new identity at the next start).
Status store(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  return replace_private(path, temp, as_bytes(text));
}

}  // namespace

std::string format_key_file(const Keypair& keys) {
  return to_hex(keys.private_key) + "\n" + to_hex(keys.public_key) + "\n";
}

std::optional<Keypair> parse_key_file(std::string_view text) {
  std::string_view lines[2];
  std::size_t found = 0;
  std::size_t pos = 0;
  while (found < 2 && pos < text.size()) {
    const std::size_t lf = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines[found++] = line;
    pos = lf + 1;
  }
  if (found < 2) return std::nullopt;
  const auto private_key = key_from_hex(lines[0]);
  const auto public_key = key_from_hex(lines[1]);
  if (!private_key || !public_key) return std::nullopt;
  return Keypair{*private_key, *public_key};
}

Result<Keypair> Keypair::load_or_create(const std::filesystem::path& path, KeyFileReport* report) {
  KeyFileReport ignored;
  if (report == nullptr) report = &ignored;
  auto file = read_file(path);
  if (!file && file.error().code != ENOENT && file.error().code != ENOTDIR) {
    report->unreadable = true;
    return file.error();
  }
  std::string damage;
  if (file) {
    if (utf8::sanitize(file->bytes) != file->bytes) {
      damage = "not UTF-8 text";
    } else if (const auto keys = parse_key_file(file->bytes)) {
      if (file->have_mode && (file->mode & 0077) != 0) {
        if (auto rewritten = store(path, file->bytes); !rewritten) return rewritten.error();
      }
      return *keys;
    } else {
      damage = file->bytes.empty() ? "empty" : "not two lines of 64 hexadecimal digits";
    }
  }
  const Keypair keys = generate();
  const std::string text = format_key_file(keys);
  if (damage.empty()) {
    if (auto stored = store(path, text); !stored) return stored.error();
    return keys;
  }
  // The new key is written in full first; only then is the damaged one linked aside and
  // replaced, so that a failure at any step leaves it where it was.
  std::filesystem::path temp = path;
  temp += ".tmp";
  if (auto written = write_private(temp, as_bytes(text)); !written) return written.error();
  const auto aside = damaged_path(path);
  if (::link(path.c_str(), aside.c_str()) != 0) {
    auto error = Error::from_errno("keep " + path.string() + " as " + aside.string());
    ::unlink(temp.c_str());
    return error;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto error = Error::from_errno("rename " + temp.string());
    ::unlink(aside.c_str());
    ::unlink(temp.c_str());
    return error;
  }
  report->kept_as = aside;
  report->damage = damage;
  return keys;
}

}  // namespace raze
