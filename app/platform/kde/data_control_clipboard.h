#pragma once
// The clipboard through the compositor's data-control protocol, for the characters the keyboard
// layout lacks (TypingQueue): our text offered as the selection, each read answered on the
// connection's thread; the user's text read before the first paste and offered again after.
// Main thread, except the compositor's events.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kwin_globals.h"
#include "typing_queue.h"
#include "wayland_connection.h"

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace raze::platform::kde {

class DataControlClipboard {
 public:
  // Null with `error` set where the compositor offers no data control.
  static std::unique_ptr<DataControlClipboard> open(wayland::WaylandConnection& connection,
                                                    KwinGlobals& globals, std::string* error);
  ~DataControlClipboard();
  DataControlClipboard(const DataControlClipboard&) = delete;
  DataControlClipboard& operator=(const DataControlClipboard&) = delete;

  // As wayland::Paster::offer and restore.
  void offer(const std::string& utf8, std::function<void(bool)> read);
  void restore();

  struct Listeners;

 private:
  explicit DataControlClipboard(wayland::WaylandConnection& connection) : connection_(connection) {}
  void setSelection(const std::string& text);
  std::optional<std::string> readSelection();

  wayland::WaylandConnection& connection_;
  zwlr_data_control_device_v1* device_ = nullptr;
  KwinGlobals* globals_ = nullptr;

  std::mutex mutex_;  // what the connection's thread reads and writes
  zwlr_data_control_offer_v1* pendingOffer_ = nullptr;
  std::vector<std::string> pendingTypes_;
  zwlr_data_control_offer_v1* selection_ = nullptr;  // the current one, when it is text
  std::vector<std::string> selectionTypes_;
  zwlr_data_control_source_v1* source_ = nullptr;  // ours while it is the selection
  std::string offered_;
  std::function<void(bool)> read_;  // called on the main thread through `post`
  bool ownsSelection_ = false;
  std::string usersText_;
  std::function<void(std::function<void()>)> post_;

 public:
  // Where the reads are reported: the main loop's post().
  void reportOn(std::function<void(std::function<void()>)> post) { post_ = std::move(post); }
};

}  // namespace raze::platform::kde
