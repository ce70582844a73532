#include "host_info.h"

#include "proto/headset_hello.h"

std::string describe(const Description& d, const std::string& hello) {
  if (!d.clip) return "w=0;h=0;screens=0";
  const raze::HeadsetHello asked = raze::HeadsetHello::read(hello);
  const std::string w = std::to_string(d.clip->width);
  const std::string h = std::to_string(d.clip->height);
  const std::string fps = std::to_string(d.fps);
  return "w=" + w + ";h=" + h + ";hz=" + fps + ";screen=0;screens=1;shown=0;sizes=" + w + "x" + h +
         ";aouts=;layout=0_0_" + w + "_" + h + ";codec=" + d.clip->codec_name() +
         ";kbps=" + std::to_string(asked.kbps) + ";fps=" + fps +
         ";fec=" + std::to_string(asked.fec) + ";streams=1;sw=" + w + ";sh=" + h +
         ";repeat=0;preset=1;mp=0;os=linux;kb=qwerty;enc=file";
}
