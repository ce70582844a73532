#include "paired/paired_list.h"

#include <gtest/gtest.h>

namespace raze {
namespace {

TEST(PairedList, AddReplacesSameKeyAndMovesItLast) {
  std::vector<PairedHeadset> list = {{"k1", "one", "2024-01-01"}, {"k2", "two", "2024-01-02"}};
  add_paired(list, {"k1", "one again", "2024-03-03"});
  const std::vector<PairedHeadset> want = {{"k2", "two", "2024-01-02"},
                                           {"k1", "one again", "2024-03-03"}};
  EXPECT_EQ(list, want);
}

TEST(PairedList, RemoveIsExactAndTakesDuplicates) {
  std::vector<PairedHeadset> list = {{"k1", "", ""}, {"K1", "", ""}, {"k1", "", ""}};
  EXPECT_EQ(remove_paired(list, "k1"), 2u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].key, "K1");
  EXPECT_EQ(remove_paired(list, "absent"), 0u);
}

}  // namespace
}  // namespace raze
