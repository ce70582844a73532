#include "host_info.h"

#include <algorithm>

#include "link_host.h"

std::string describe(const Description& d, const std::string& hello) {
  if (!d.clip) return "w=0;h=0;screens=0";
  const auto kbps = std::clamp<int64_t>(link_kv_num(hello.c_str(), "kbps", 60000), 500, 400000);
  const auto fec = std::clamp<int64_t>(link_kv_num(hello.c_str(), "fec", 15), 0, 100);
  const std::string w = std::to_string(d.clip->width);
  const std::string h = std::to_string(d.clip->height);
  const std::string fps = std::to_string(d.fps);
  return "w=" + w + ";h=" + h + ";hz=" + fps + ";screen=0;screens=1;shown=0;sizes=" + w + "x" + h +
         ";aouts=;layout=0_0_" + w + "_" + h + ";codec=" + d.clip->codec_name() +
         ";kbps=" + std::to_string(kbps) + ";fps=" + fps + ";fec=" + std::to_string(fec) +
         ";streams=1;sw=" + w + ";sh=" + h + ";repeat=0;preset=1;mp=0;os=linux;kb=qwerty;enc=file";
}
