#pragma once
// One received video stream written as an Annex B file. Only what a decoder can use is kept:
// nothing before the first key frame, and nothing after a lost frame until the next one.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

#include "lib/result.h"

namespace raze::sim {

class StreamFile {
 public:
  static Result<StreamFile> open(const std::filesystem::path& path);

  // Writes a complete frame if the decoder can take it; returns whether it was written.
  bool write(std::span<const uint8_t> frame, bool key);
  // A frame was lost: wait for the next key frame.
  void on_lost() { waiting_for_key_ = true; }
  bool waiting_for_key() const { return waiting_for_key_; }
  uint64_t frames() const { return frames_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { (void)std::fclose(f); }
  };
  explicit StreamFile(std::unique_ptr<std::FILE, FileCloser> f) : file_(std::move(f)) {}

  std::unique_ptr<std::FILE, FileCloser> file_;
  bool waiting_for_key_ = true;
  uint64_t frames_ = 0;
};

}  // namespace raze::sim
