#pragma once
// A 16-bit PCM WAV file written as it goes; the header's sizes are filled in on close, so a
// file cut short by a crash still holds its samples.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "lib/result.h"

namespace raze::sim {

class WavWriter {
 public:
  static Result<WavWriter> open(const std::filesystem::path& path, uint32_t rate,
                                uint16_t channels);
  WavWriter(WavWriter&&) = default;
  WavWriter& operator=(WavWriter&&) = default;
  ~WavWriter();

  // Interleaved samples in -1..1, clipped.
  void write(std::span<const float> samples);
  // Fills in the header; later writes are dropped.
  Status close();
  uint64_t samples_written() const { return samples_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { (void)std::fclose(f); }
  };
  WavWriter(std::unique_ptr<std::FILE, FileCloser> f, uint32_t rate, uint16_t channels)
      : file_(std::move(f)), rate_(rate), channels_(channels) {}
  void header();

  std::unique_ptr<std::FILE, FileCloser> file_;
  uint32_t rate_ = 0;
  uint16_t channels_ = 0;
  uint64_t samples_ = 0;
};

}  // namespace raze::sim
