/*
 * Turns running totals into rates and averages for the statistics window. show() takes a first
 * sample as the baseline and starts a timer; each tick adds a sample to the history, which
 * compares it with the one before, and sends the window a new view. closed() stops the timer, and
 * the next show() begins an empty history.
 */
#include "stats/statistics.h"

#include <cstdio>

namespace raze::app {
namespace {

// `pattern` must take exactly one double. Longer results are cut to fit the buffer.
std::string format(const char* pattern, double value) {
  char text[48];
  (void)std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::vector<double> graph(const std::deque<double>& values) {
  return {values.begin(), values.end()};
}

// The change of a running total per second, and its change per item of another total.
double perSecond(uint64_t now, uint64_t before, double seconds) {
  // A total that went down gives 0, where the unsigned subtraction would wrap to a huge number.
  // From 100 to 130 frames in 0.5 s is 60 per second.
  return now >= before && seconds > 0 ? static_cast<double>(now - before) / seconds : 0;
}
// With no new items the result is 0, which avoids dividing by zero. 90000 µs more over 30 more
// frames is 3000 µs each.
double average(uint64_t sum, uint64_t sumBefore, uint64_t n, uint64_t nBefore) {
  return n > nBefore && sum >= sumBefore
             ? static_cast<double>(sum - sumBefore) / static_cast<double>(n - nBefore)
             : 0;
}

}  // namespace

void StatisticsHistory::add(const StatisticsSample& sample) {
  // Starts over when disconnected, when the number of streams changes, and on the first connected
  // sample after a disconnected one. Totals from different sessions are thus never subtracted from
  // each other.
  if (!sample.connected || sample.streams.size() != streams_.size() ||
      (previous_ && !previous_->connected)) {
    // A new session (or none): its figures start over.
    streams_.assign(sample.streams.size(), Stream{});
    for (size_t i = 0; i < sample.streams.size(); ++i) streams_[i].last = sample.streams[i];
    previous_.reset();
  }
  connected_ = sample.connected;
  friends_ = sample.friends;
  friendNames_ = sample.friendNames;
  // Zero for the first sample after a reset: it only sets the baseline, and no point is added to
  // the graphs.
  const double seconds = previous_ ? sample.at - previous_->at : 0;
  for (size_t i = 0; i < sample.streams.size(); ++i) {
    Stream& s = streams_[i];
    const StreamFigures& now = sample.streams[i];
    const LinkRate rate = i < sample.rates.size() ? sample.rates[i] : LinkRate{};
    s.rate = rate;
    if (seconds > 0) {
      const StreamFigures& before = s.last;
      s.fps.push(perSecond(now.sent, before.sent, seconds));
      // The engine's rate is preferred; while it is 0, the stream's own figure stands in. Both are
      // in kbit/s, so 8000 is shown as 8.0 Mbit/s.
      s.chosen.push((rate.kbps != 0 ? rate.kbps : now.kbps) / 1000.0);
      // 500000 bytes in 0.5 s is 1000000 bytes per second, or 8 Mbit/s.
      s.produced.push(perSecond(now.bytes, before.bytes, seconds) * 8 / 1e6);
      s.parity.push(rate.fec);
      s.losses.push(perSecond(now.losses, before.losses, seconds));
      // Encoding time is shared among frames encoded and sending time among frames sent; dividing
      // by 1000 turns µs into ms.
      s.encodeMs.push(average(now.encodeUs, before.encodeUs, now.encoded, before.encoded) / 1000);
      s.sendMs.push(average(now.sendUs, before.sendUs, now.sent, before.sent) / 1000);
    }
    // Replaced only after the differences above have been taken from the old value.
    s.last = now;
  }
  previous_ = sample;
}

// Shows the newest value of each series beside its graph. Figures passed with nullptr have no
// graph and come straight from the last sample. While disconnected, the note takes the place of
// the stream sections.
platform::StatisticsView StatisticsHistory::view(const Texts& texts) const {
  using Stat = Texts::Stat;
  platform::StatisticsView v;
  v.title = texts.statisticsTitle();
  if (!connected_) v.note = texts.statisticsIdle();
  for (size_t i = 0; connected_ && i < streams_.size(); ++i) {
    const Stream& s = streams_[i];
    platform::StatisticsSection section;
    section.title = texts.statisticsScreen(i);
    const auto figure = [&](Stat stat, std::string value, const Series* series) {
      section.figures.push_back({texts.statisticsLabel(stat), std::move(value),
                                 series ? graph(series->values) : std::vector<double>{}});
    };
    figure(Stat::picture, std::to_string(s.last.width) + "×" + std::to_string(s.last.height),
           nullptr);
    figure(Stat::frameRate, texts.framesPerSecond(s.fps.last()), &s.fps);
    figure(Stat::chosenRate, format("%.1f Mbit/s", s.chosen.last()), &s.chosen);
    figure(Stat::encoderRate, format("%.1f Mbit/s", s.produced.last()), &s.produced);
    figure(Stat::parity, format("%.0f %%", s.parity.last()), &s.parity);
    figure(Stat::lost, std::to_string(s.last.losses) + format(" (%.1f/s)", s.losses.last()),
           &s.losses);
    figure(Stat::rebuilt, std::to_string(s.last.repairs), nullptr);
    figure(Stat::captureToEncoded, format("%.1f ms", s.encodeMs.last()), &s.encodeMs);
    figure(Stat::encodedToSent, format("%.1f ms", s.sendMs.last()), &s.sendMs);
    v.sections.push_back(std::move(section));
  }
  // Does not depend on `connected_`: a count or a name is enough to show the friends.
  if (friends_.count > 0 || !friendNames_.empty()) {
    platform::StatisticsSection section;
    section.title = texts.statisticsFriends(friends_.count);
    section.lines.push_back(texts.friendsPlan(friends_.kbps, friends_.fps, friends_.fec));
    for (const auto& name : friendNames_) section.lines.push_back(texts.friendWatching(name));
    v.sections.push_back(std::move(section));
  }
  return v;
}

Statistics::Statistics(platform::Platform& platform, const Texts& texts,
                       std::function<StatisticsSample()> sample)
    : platform_(platform),
      texts_(texts),
      sample_(std::move(sample)),
      self_(std::make_shared<Statistics*>(this)) {}

Statistics::~Statistics() {
  // Cancelled first, then `self_` is emptied, so a close callback still held by the window finds
  // nothing to call.
  if (timer_) platform_.loop.cancel(*timer_);
  *self_ = nullptr;
}

// With the timer already running, the history is kept and the window is simply shown again with
// the current figures.
void Statistics::show() {
  std::weak_ptr<Statistics*> weak = self_;
  if (!timer_) {
    // Emptied so that the graphs do not join figures from before and after the time the window was
    // closed.
    history_ = {};
    history_.add(sample_());
    timer_ = platform_.loop.every(StatisticsHistory::kEvery, [weak] {
      if (auto s = weak.lock(); s && *s) (*s)->tick();
    });
  }
  platform_.statistics.show(history_.view(texts_), [weak] {
    if (auto s = weak.lock(); s && *s) (*s)->closed();
  });
}

void Statistics::tick() {
  history_.add(sample_());
  platform_.statistics.update(history_.view(texts_));
}

void Statistics::closed() {
  // Closed: nothing is looked at until it opens again.
  if (timer_) platform_.loop.cancel(*timer_);
  // An empty timer makes open() false and lets the next show() start afresh.
  timer_.reset();
}

}  // namespace raze::app
