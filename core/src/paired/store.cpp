#include "paired/store.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "lib/private_file.h"
#include "lib/utf8.h"

namespace raze {
namespace {

constexpr std::size_t kKeyDigits = 64;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The whole file; nothing when it cannot be read (`missing` when it is not there at all).
std::optional<std::string> read_all(const std::filesystem::path& path, bool& missing) {
  std::error_code ec;
  missing = !std::filesystem::exists(path, ec) && !ec;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The trimmed, lowercased key column, or nothing unless it is exactly 64 hex digits.
std::optional<std::string> parse_key(std::string_view column) {
  const std::string_view trimmed = utf8::trim(column);
  if (trimmed.size() != kKeyDigits) return std::nullopt;
  std::string key(trimmed);
  for (char& c : key) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return key;
}

// Column `index` of a TAB-separated line; empty when the line has fewer columns.
std::string_view column(std::string_view line, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return {};
    line.remove_prefix(tab + 1);
  }
  return line.substr(0, line.find('\t'));
}

// Keeps every record on one line with exactly three columns.
void append_field(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

}  // namespace

std::vector<PairedHeadset> read_paired(const std::filesystem::path& path,
                                       PairedLeftovers* leftovers) {
  PairedLeftovers ignored;
  if (leftovers == nullptr) leftovers = &ignored;
  ::chmod(path.c_str(), 0600);
  bool missing = false;
  const auto bytes = read_all(path, missing);
  if (!bytes) {
    if (!missing) leftovers->problems.push_back("cannot read " + path.string());
    return {};
  }
  std::string_view rest = *bytes;
  if (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());

  std::vector<PairedHeadset> list;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const auto lf = rest.find('\n');
    const std::string_view raw = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    const std::string text = utf8::sanitize(raw);
    std::string_view line = text;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (utf8::trim(line).empty()) continue;

    auto key = parse_key(column(line, 0));
    if (!key) {
      leftovers->problems.push_back(path.string() + " line " + std::to_string(number) +
                                    " is not a headset record (key, TAB, name, TAB, date); "
                                    "kept as it is");
      leftovers->unread.emplace_back(raw);
      continue;
    }
    list.push_back(PairedHeadset{std::move(*key), std::string(utf8::trim(column(line, 1))),
                                 std::string(utf8::trim(column(line, 2)))});
  }
  return list;
}

std::filesystem::path paired_temp_path(const std::filesystem::path& path) {
  auto temp = path;
  temp.replace_extension("tmp");
  // A store that already ends in ".tmp" must not be truncated in place.
  if (temp == path) temp += ".tmp";
  return temp;
}

Status write_paired(const std::filesystem::path& path, const std::vector<PairedHeadset>& list,
                    const std::vector<std::string>& unread) {
  std::string text;
  for (const auto& h : list) {
    append_field(text, h.key);
    text.push_back('\t');
    append_field(text, h.name);
    text.push_back('\t');
    append_field(text, h.date);
    text.push_back('\n');
  }
  for (const auto& line : unread) {
    text += line;
    text.push_back('\n');
  }
  // A kept line that begins with a byte-order mark and comes first would lose it to the next
  // read, which skips one there: one more keeps it as it was.
  if (std::string_view(text).starts_with(kByteOrderMark)) text.insert(0, kByteOrderMark);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto temp = paired_temp_path(path);
  auto written = replace_private(path, temp, {bytes, text.size()});
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);  // a cut-off temporary file helps no one
  }
  return written;
}

}  // namespace raze
