/*
 * Puts key actions and clipboard pastes through one gate. send() and paste() act at once when idle
 * and otherwise append to waiting_; when the hold's timer fires, drain() lets the queue move until
 * something holds again. Callbacks carry the holdId_ or pasteId_ of their time and do nothing once
 * that number has moved on.
 */
#include "typing_queue.h"

#include <memory>
#include <utility>

#include "log_line.h"

namespace raze::platform::wayland {

// Picks one to four bytes by the size of the code point: U+00E9 becomes C3 A9, and U+20AC becomes
// E2 82 AC.
std::string utf8(const std::u32string& characters) {
  std::string out;
  for (char32_t c : characters) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TypingQueue::TypingQueue(MainLoop& loop, Paster& paster, std::string prefix)
    : loop_(loop), paster_(paster), prefix_(std::move(prefix)) {}

TypingQueue::~TypingQueue() {
  if (holdTimer_ != 0) loop_.cancel(holdTimer_);
}

void TypingQueue::send(std::function<void()> action) {
  if (!idle()) {
    waiting_.push_back({std::move(action), 0});
    return;
  }
  action();
}

void TypingQueue::paste(char32_t character) {
  if (!idle()) {
    waiting_.push_back({nullptr, character});
    return;
  }
  startPaste(std::u32string(1, character));
}

// Replaces a running hold even when the new one is shorter; that is how a read cuts the paste's 1
// s wait down to 0.06 s.
void TypingQueue::hold(double seconds) {
  holding_ = true;
  const uint64_t id = ++holdId_;
  if (holdTimer_ != 0) loop_.cancel(holdTimer_);
  holdTimer_ = loop_.after(seconds, [this, id] {
    if (id != holdId_) return;
    holdTimer_ = 0;
    holding_ = false;
    drain();
  });
}

void TypingQueue::startPaste(std::u32string characters) {
  // Until the window has read it: the timeout's hold, shortened to the settling time by each read.
  hold(kPasteTimeout);
  pasted_ = true;
  const uint64_t id = ++pasteId_;
  const size_t count = characters.size();
  // Shared flags, because the callbacks below run after this function has returned.
  auto read = std::make_shared<bool>(false);
  auto pressed = std::make_shared<bool>(false);
  paster_.offer(utf8(characters), [this, id, count, read, pressed](bool ok) {
    if (id != pasteId_) return;  // a later paste's turn
    // A read before Ctrl+V is not the paste's (something looked at the new clipboard): the
    // paste's own read is still to come.
    if (ok && !*pressed) return;
    if (!ok) {
      desktop::logLine(prefix_ + ": " + std::to_string(count) +
                       " character(s) outside the layout not typed");
    }
    *read = true;
    // A failed offer also comes here, so the queue moves on after the settling time instead of the
    // full timeout. A second read starts the settling time over.
    hold(kPasteSettle);
  });
  if (id != pasteId_ || *read) return;  // refused at once
  loop_.after(kOfferReaches, [this, id, pressed] {
    if (id != pasteId_) return;
    *pressed = true;
    paster_.pressPaste();
  });
  // Just ahead of the hold's end: at 1.0 s drain() may start the next paste, and the changed
  // pasteId_ would silence this message.
  loop_.after(kPasteTimeout * 0.99, [this, id, count, read] {
    if (*read || id != pasteId_) return;
    desktop::logLine(prefix_ + ": the focused window did not take " + std::to_string(count) +
                     " pasted character(s)");
  });
}

void TypingQueue::drain() {
  // holding_ is checked on every round because an action may itself call hold().
  while (!waiting_.empty() && !holding_) {
    if (!waiting_.front().action) {
      std::u32string run;
      // Two waiting characters followed by Enter go as one paste of both, and Enter waits for that
      // paste's hold.
      while (!waiting_.empty() && !waiting_.front().action) {
        run.push_back(waiting_.front().pasted);
        waiting_.pop_front();
      }
      startPaste(std::move(run));
      return;
    }
    // Taken off the queue before it runs, since the action may call back into the queue and change
    // it.
    auto action = std::move(waiting_.front().action);
    waiting_.pop_front();
    action();
  }
  if (!holding_ && pasted_) {
    pasted_ = false;
    paster_.restore();
  }
}

void TypingQueue::clear() {
  waiting_.clear();
  holding_ = false;
  // New ids make a late read or a pending Ctrl+V of the forgotten paste do nothing.
  ++holdId_;
  ++pasteId_;
  if (holdTimer_ != 0) loop_.cancel(holdTimer_);
  holdTimer_ = 0;
  if (pasted_) {
    pasted_ = false;
    paster_.restore();
  }
}

}  // namespace raze::platform::wayland
