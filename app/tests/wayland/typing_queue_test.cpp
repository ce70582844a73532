// The order of keys and pastes where characters outside the layout go through the clipboard:
// on the simulated main loop, with a clipboard that records what it is asked and answers when
// the test says a window read it.
#include "typing_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_main_loop.h"

namespace raze::platform::wayland {
namespace {

class RecordingPaster final : public Paster {
 public:
  void offer(const std::string& utf8, std::function<void(bool)> read) override {
    journal.push_back("offer " + utf8);
    read_ = std::move(read);
    if (refuse) read_(false);
  }
  void pressPaste() override { journal.push_back("ctrl+v"); }
  void restore() override { journal.push_back("restore"); }
  // A window reads the clipboard.
  void windowReads() { read_(true); }

  std::vector<std::string> journal;
  bool refuse = false;

 private:
  std::function<void(bool)> read_;
};

class Typing : public ::testing::Test {
 protected:
  void key(const std::string& name) {
    queue_.send([this, name] { paster_.journal.push_back("key " + name); });
  }
  using Journal = std::vector<std::string>;
  sim::SimMainLoop loop_;
  RecordingPaster paster_;
  TypingQueue queue_{loop_, paster_, "test"};
};

TEST_F(Typing, KeysAfterAPasteWaitForItsReadAndRunsOfPastesGoTogether) {
  key("H");
  queue_.paste(U'ö');
  key("r");  // waits behind the paste
  queue_.paste(U'€');
  queue_.paste(U'✓');
  key("!");
  EXPECT_EQ(paster_.journal, (Journal{"key H", "offer ö"}));
  loop_.advance(TypingQueue::kOfferReaches);  // the window hears of the offer, then Ctrl+V
  EXPECT_EQ(paster_.journal, (Journal{"key H", "offer ö", "ctrl+v"}));

  paster_.windowReads();
  loop_.advance(TypingQueue::kPasteSettle / 2);
  paster_.windowReads();  // read again: the clipboard still holds the same text
  loop_.advance(TypingQueue::kPasteSettle / 2);
  EXPECT_EQ(paster_.journal.size(), 3u);
  loop_.advance(TypingQueue::kPasteSettle);
  EXPECT_EQ(paster_.journal,
            (Journal{"key H", "offer ö", "ctrl+v", "key r", "offer €✓", "ctrl+v"}));

  paster_.windowReads();
  loop_.advance(TypingQueue::kPasteSettle * 1.5);
  EXPECT_EQ(paster_.journal, (Journal{"key H", "offer ö", "ctrl+v", "key r", "offer €✓", "ctrl+v",
                                      "key !", "restore"}));
  EXPECT_TRUE(queue_.idle());
  key("z");  // nothing waits: at once
  EXPECT_EQ(paster_.journal.back(), "key z");
}

// Something that reads the new clipboard as soon as it is offered is not the paste: the events
// behind wait for the read that follows Ctrl+V.
TEST_F(Typing, AReadBeforeCtrlVIsNotThePastes) {
  queue_.paste(U'ö');
  key("after");
  paster_.windowReads();
  loop_.advance(TypingQueue::kOfferReaches + TypingQueue::kPasteSettle * 1.5);
  EXPECT_EQ(paster_.journal, (Journal{"offer ö", "ctrl+v"}));
  paster_.windowReads();
  loop_.advance(TypingQueue::kPasteSettle * 1.5);
  EXPECT_EQ(paster_.journal, (Journal{"offer ö", "ctrl+v", "key after", "restore"}));
}

TEST_F(Typing, APasteNobodyReadsOrTheClipboardRefusesLetsTheRestGoOn) {
  queue_.paste(U'日');
  key("a");
  loop_.advance(TypingQueue::kPasteTimeout * 1.01);
  EXPECT_EQ(paster_.journal, (Journal{"offer 日", "ctrl+v", "key a", "restore"}));

  paster_.journal.clear();
  paster_.refuse = true;
  queue_.paste(U'😀');
  key("b");
  loop_.advance(TypingQueue::kPasteSettle * 1.5);
  // Refused at once: no Ctrl+V that would paste something else.
  EXPECT_EQ(paster_.journal, (Journal{"offer 😀", "key b", "restore"}));
}

TEST_F(Typing, AHoldDelaysWhatFollowsAndClearingForgetsItAndPutsTheClipboardBack) {
  queue_.hold(0.15);
  key("first");
  EXPECT_TRUE(paster_.journal.empty());
  loop_.advance(0.16);
  EXPECT_EQ(paster_.journal, (Journal{"key first"}));

  queue_.paste(U'Ω');
  key("lost");
  loop_.advance(TypingQueue::kOfferReaches);
  queue_.clear();
  loop_.advance(TypingQueue::kPasteTimeout * 2);
  EXPECT_EQ(paster_.journal, (Journal{"key first", "offer Ω", "ctrl+v", "restore"}));
  EXPECT_TRUE(queue_.idle());
}

}  // namespace
}  // namespace raze::platform::wayland
