/*
 * Adds a Wayland session's screen and input rights to the shared Linux setup and runs the consent
 * question. askScreenConsent() queues each caller; the first starts a thread that asks the portal,
 * takes the whole queue under askingMutex_ and posts the answers to the main loop.
 */
#include "wayland_desktop_setup.h"

#include "log_line.h"
#include "portal_consent.h"

namespace raze::platform::wayland {

WaylandDesktopSetup::WaylandDesktopSetup(std::unique_ptr<DesktopSetup> linux, MainLoop& loop,
                                         Capture& capture, Defaults& defaults, bool input)
    : linux_(std::move(linux)),
      loop_(loop),
      capture_(capture),
      defaults_(defaults),
      input_(input) {}

WaylandDesktopSetup::~WaylandDesktopSetup() {
  // closing_ goes up before the join so that the open question can end; callers whose answer is
  // not yet posted get none.
  closing_.store(true);
  if (asking_.joinable()) asking_.join();
}

DesktopAccess WaylandDesktopSetup::access() {
  DesktopAccess a = linux_->access();
  a.screen = capture_.shareable().allowed;
  // "wayland" stands for "capture needs an X11 session": only so without a portal.
  a.wayland = !a.screen;
  a.input = input_;
  a.inputNeedsX11 = !input_;
  switch (PortalConsent(defaults_).state()) {
    case Consent::given:
      a.screenConsent = ScreenConsent::notNeeded;
      break;
    case Consent::notAsked:
      a.screenConsent = ScreenConsent::notAsked;
      break;
    case Consent::refused:
      a.screenConsent = ScreenConsent::refused;
      break;
  }
  return a;
}

void WaylandDesktopSetup::askScreenConsent(std::function<void(std::optional<std::string>)> done) {
  std::lock_guard lock(askingMutex_);
  waiting_.push_back(std::move(done));
  if (waiting_.size() > 1) return;         // the open question answers this one too
  // The queue was empty, so the last thread has already taken its callers and needs askingMutex_
  // no more; joining it with the lock held cannot deadlock.
  if (asking_.joinable()) asking_.join();  // the last question's thread, finished
  desktop::logLine("wayland: asking the desktop's consent to share the screen");
  asking_ = std::thread([this] {
    const auto error = PortalConsent(defaults_).ask(closing_);
    desktop::logLine(error ? "wayland: no consent to share the screen: " + *error
                           : std::string("wayland: consent to share the screen given"));
    std::vector<std::function<void(std::optional<std::string>)>> answered;
    {
      std::lock_guard taken(askingMutex_);
      // Emptying the queue in one step decides who shares this answer: a later caller starts a new
      // question.
      answered.swap(waiting_);
    }
    if (closing_.load()) return;
    loop_.post([answered = std::move(answered), error] {
      for (const auto& answer : answered) answer(error);
    });
  });
}

}  // namespace raze::platform::wayland
