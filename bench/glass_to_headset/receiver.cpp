// The ffmpeg pipeline's far end: MPEG-TS datagrams on loopback, each PES of the video PID one
// frame, complete when its last datagram arrived (known once the next PES begins).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "glass.h"

namespace raze::bench::glass {

int runReceiver(int port, double seconds, const char* streamPath, const char* timesPath) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int size = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return std::perror("receiver: bind"), 1;
  }
  std::FILE* stream = std::fopen(streamPath, "wb");
  std::FILE* times = std::fopen(timesPath, "w");
  if (stream == nullptr || times == nullptr) return std::fprintf(stderr, "receiver: files\n"), 1;
  std::fprintf(times, "time_us,bytes\n");
  int videoPid = -1;
  std::vector<uint8_t> pes;
  uint64_t lastVideoUs = 0;
  auto finish = [&] {
    if (pes.empty()) return;
    std::fwrite(pes.data(), 1, pes.size(), stream);
    std::fprintf(times, "%llu,%zu\n", static_cast<unsigned long long>(lastVideoUs), pes.size());
    pes.clear();
  };
  const uint64_t end = monotonicUs() + static_cast<uint64_t>(seconds * 1e6);
  uint8_t buf[65536];
  while (monotonicUs() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    const uint64_t now = monotonicUs();
    for (ssize_t at = 0; at + 188 <= n; at += 188) {
      const uint8_t* t = buf + at;
      if (t[0] != 0x47) continue;
      const int pid = ((t[1] & 0x1f) << 8) | t[2];
      const bool start = (t[1] & 0x40) != 0;
      const int afc = (t[3] >> 4) & 3;
      int off = 4;
      if (afc == 2 || afc == 3) off += 1 + t[4];
      if (afc == 1 || afc == 3) {
        if (off >= 188) continue;
        const uint8_t* payload = t + off;
        int len = 188 - off;
        if (start && len > 9 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 &&
            (payload[3] & 0xf0) == 0xe0) {
          videoPid = pid;
        }
        if (pid != videoPid) continue;
        if (start) {
          finish();
          const int header = 9 + payload[8];
          payload += header;
          len -= header;
        }
        if (len > 0) pes.insert(pes.end(), payload, payload + len);
        lastVideoUs = now;
      }
    }
  }
  finish();
  std::fclose(stream);
  std::fclose(times);
  close(fd);
  return 0;
}

}  // namespace raze::bench::glass
