/*
 * Keeps one selection for pasting and one for the user, exchanged with other programs through
 * Wayland data-control offers and sources. Compositor events announce what others have copied, and
 * readSelection() fetches that text through a pipe. setSelection() publishes text of ours, which
 * the send event writes out whenever a program reads it. offer() saves the user's text before the
 * first paste and restore() publishes it again. Events run on the connection's thread and calls on
 * the main thread, so mutex_ guards the offers, the source and the offered text they share.
 */
#include "data_control_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "data-control-client.h"
#include "log_line.h"

namespace raze::platform::kde {
namespace {

// The text types offered; applications ask for one of them.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"};

}  // namespace

// Called on the connection's thread.
struct DataControlClipboard::Listeners {
  static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
    auto* c = static_cast<DataControlClipboard*>(data);
    std::lock_guard lock(c->mutex_);
    // Types arrive one by one between the offer's announcement and the selection event. Those of
    // an offer that is no longer pending are ignored.
    if (offer == c->pendingOffer_) c->pendingTypes_.emplace_back(type);
  }
  static constexpr zwlr_data_control_offer_v1_listener kOffer{offerType};

  static void dataOffer(void* data, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer) {
    auto* c = static_cast<DataControlClipboard*>(data);
    std::lock_guard lock(c->mutex_);
    // An offer still pending here was never made the selection, so nothing else would destroy it.
    if (c->pendingOffer_ != nullptr) zwlr_data_control_offer_v1_destroy(c->pendingOffer_);
    c->pendingOffer_ = offer;
    c->pendingTypes_.clear();
    zwlr_data_control_offer_v1_add_listener(offer, &kOffer, c);
  }
  static void selection(void* data, zwlr_data_control_device_v1*,
                        zwlr_data_control_offer_v1* offer) {
    auto* c = static_cast<DataControlClipboard*>(data);
    std::lock_guard lock(c->mutex_);
    if (c->selection_ != nullptr && c->selection_ != offer) {
      zwlr_data_control_offer_v1_destroy(c->selection_);
    }
    c->selection_ = nullptr;
    c->selectionTypes_.clear();
    // A null offer means the clipboard is empty, and selection_ then stays null. Otherwise
    // ownership moves from pendingOffer_ to selection_, so that the next dataOffer() does not
    // destroy the offer in use.
    if (offer != nullptr && offer == c->pendingOffer_) {
      c->selection_ = offer;
      c->selectionTypes_ = std::move(c->pendingTypes_);
      c->pendingOffer_ = nullptr;
    }
  }
  static void finished(void*, zwlr_data_control_device_v1*) {}
  static constexpr zwlr_data_control_device_v1_listener kDevice{dataOffer, selection, finished};

  static void send(void* data, zwlr_data_control_source_v1* source, const char*, int32_t fd) {
    auto* c = static_cast<DataControlClipboard*>(data);
    std::string text;
    std::function<void(bool)> read;
    {
      // The text and callback are copied so that the write below, which can block on a slow
      // reader, runs without the mutex. A source already replaced gets no text and reports
      // nothing.
      std::lock_guard lock(c->mutex_);
      if (source == c->source_) {
        text = c->offered_;
        read = c->read_;
      }
    }
    size_t done = 0;
    // A pipe may take only part: of 10 bytes, a first write of 4 leaves done at 4 and the next
    // starts there with 6. An error ends the loop early, and the callback gets false.
    while (done < text.size()) {
      const ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing is what tells the reader that the text is complete.
    close(fd);
    if (read && c->post_) {
      const bool ok = done == text.size();
      c->post_([read, ok] { read(ok); });
    }
  }
  static void cancelled(void* data, zwlr_data_control_source_v1* source) {
    auto* c = static_cast<DataControlClipboard*>(data);
    std::lock_guard lock(c->mutex_);
    // When setSelection() has replaced source A with B, A's cancel finds source_ at B and leaves
    // ownsSelection_ true. Only when the current source is cancelled, as when another program
    // copies, does the next offer() read the user's text anew.
    if (source == c->source_) {
      c->source_ = nullptr;
      c->ownsSelection_ = false;
    }
    zwlr_data_control_source_v1_destroy(source);
  }
  static constexpr zwlr_data_control_source_v1_listener kSource{send, cancelled};
};

std::unique_ptr<DataControlClipboard> DataControlClipboard::open(
    wayland::WaylandConnection& connection, KwinGlobals& globals, std::string* error) {
  if (globals.dataControl() == nullptr) {
    *error = "the compositor offers no clipboard data control";
    return nullptr;
  }
  if (connection.seat() == nullptr) {
    *error = "the compositor offers no seat";
    return nullptr;
  }
  // The result keeps references to both the connection and the globals, so they must outlive it.
  std::unique_ptr<DataControlClipboard> c(new DataControlClipboard(connection));
  c->globals_ = &globals;
  c->device_ =
      zwlr_data_control_manager_v1_get_data_device(globals.dataControl(), connection.seat());
  zwlr_data_control_device_v1_add_listener(c->device_, &Listeners::kDevice, c.get());
  connection.flush();
  return c;
}

DataControlClipboard::~DataControlClipboard() {
  std::lock_guard lock(mutex_);
  if (!connection_.alive()) return;  // the proxies go with the connection
  if (source_ != nullptr) zwlr_data_control_source_v1_destroy(source_);
  if (selection_ != nullptr) zwlr_data_control_offer_v1_destroy(selection_);
  if (pendingOffer_ != nullptr) zwlr_data_control_offer_v1_destroy(pendingOffer_);
  zwlr_data_control_device_v1_destroy(device_);
  connection_.flush();
}

std::optional<std::string> DataControlClipboard::readSelection() {
  std::string type;
  int fds[2] = {-1, -1};
  {
    std::lock_guard lock(mutex_);
    if (selection_ == nullptr) return std::nullopt;
    // The order of kTextTypes decides, not the owner's: the type that names UTF-8 is preferred
    // when several are offered.
    for (const char* t : kTextTypes) {
      if (std::find(selectionTypes_.begin(), selectionTypes_.end(), t) != selectionTypes_.end()) {
        type = t;
        break;
      }
    }
    if (type.empty() || pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    zwlr_data_control_offer_v1_receive(selection_, type.c_str(), fds[1]);
  }
  // The owner learns of the request only once it is sent, so flush before waiting on the pipe.
  connection_.flush();
  // Our copy of the write end must go, or the read below would never see the end of the text.
  close(fds[1]);
  // The owner writes it when its own loop comes round to it: a second at most for each part.
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // Text cut short by a timeout or error is dropped whole. An empty but complete text is
    // returned as an empty string, which differs from none.
    if (poll(&p, 1, 1000) <= 0) {
      close(fds[0]);
      return std::nullopt;
    }
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0) {
      close(fds[0]);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  return text;
}

void DataControlClipboard::setSelection(const std::string& text) {
  auto* source = zwlr_data_control_manager_v1_create_data_source(globals_->dataControl());
  zwlr_data_control_source_v1_add_listener(source, &Listeners::kSource, this);
  for (const char* type : kTextTypes) zwlr_data_control_source_v1_offer(source, type);
  {
    // Recorded before the selection is requested: a send event on the other thread must already
    // find this source and its text.
    std::lock_guard lock(mutex_);
    // The old source is cancelled by the compositor, and destroyed then.
    source_ = source;
    offered_ = text;
    ownsSelection_ = true;
  }
  zwlr_data_control_device_v1_set_selection(device_, source);
  connection_.flush();
}

void DataControlClipboard::offer(const std::string& utf8, std::function<void(bool)> read) {
  bool owns = false;
  {
    // While ours is the selection, reading would return our own text. If the user had "abc" and
    // two characters are pasted in turn, the second offer() skips the read and usersText_ stays
    // "abc".
    std::lock_guard lock(mutex_);
    owns = ownsSelection_;
  }
  // The user's text, read before ours replaces it.
  if (!owns) {
    const auto text = readSelection();
    if (!text) desktop::logLine("kde: no clipboard text to put back after pasting");
    usersText_ = text.value_or("");
  }
  {
    std::lock_guard lock(mutex_);
    read_ = std::move(read);
  }
  setSelection(utf8);
}

void DataControlClipboard::restore() {
  {
    std::lock_guard lock(mutex_);
    // Reads of the user's own text are not pastes, so nobody is told of them.
    read_ = nullptr;
    // An empty clipboard before: ours stays, there is nothing of the user's to give back.
    if (!ownsSelection_ || usersText_.empty() || offered_ == usersText_) return;
  }
  // Called after the lock is released, since setSelection() takes the same mutex, which is not
  // recursive.
  setSelection(usersText_);
}

}  // namespace raze::platform::kde
