#include "screens/report.h"

namespace raze::app {
namespace {

constexpr std::size_t kMaxValueChars = 300;

bool startsCodePoint(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::string cleanReportValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  std::size_t chars = 0;
  for (char c : value) {
    // Cut before the first byte of a code point, never inside one.
    if (startsCodePoint(c) && ++chars > kMaxValueChars) break;
    if (c == ';') {
      out += ',';
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> reportFields(const std::string& version, platform::SystemFacts& facts) {
  std::vector<std::string> fields{
      "ver=" + cleanReportValue(version.empty() ? "?" : version),
      "osv=" + cleanReportValue(facts.osVersion()),
      "gpu=" + cleanReportValue(facts.gpuName()),
      "cpu=" + std::to_string(facts.cores()),
  };
  if (auto crash = facts.newCrashSummary()) fields.push_back("crash=" + cleanReportValue(*crash));
  return fields;
}

}  // namespace raze::app
