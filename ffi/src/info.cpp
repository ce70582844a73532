#include <algorithm>
#include <vector>

#include "handle.h"
#include "lib/utf8.h"

namespace raze::ffi {

constexpr intptr_t kAnswerBuffer = 8192;

std::string ask_info(link_ask_fn ask, void* ctx, const std::string& hello) {
  if (!ask) return {};
  std::string text = hello;
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  std::vector<char> out(kAnswerBuffer, '\0');
  const intptr_t written = ask(ctx, text.c_str(), out.data(), kAnswerBuffer);
  out[static_cast<std::size_t>(std::clamp<intptr_t>(written, 0, kAnswerBuffer - 1))] = '\0';
  return utf8::sanitize(out.data());
}

}  // namespace raze::ffi
