// The sessions' table: starts under way hold their slot, so that no number
// of simultaneous starts goes past the limit.
#include <gtest/gtest.h>

#include <string>

#include "driver/session_table.h"

namespace {

using Table = driver::SessionTable<int>;

TEST(SessionTable, StartsUnderWayCountAgainstTheLimit) {
    Table table(2);
    EXPECT_TRUE(table.reserve());
    EXPECT_TRUE(table.reserve());
    EXPECT_FALSE(table.reserve());
    EXPECT_FALSE(table.slotFree());
    EXPECT_EQ(table.used(), 2u);
    EXPECT_EQ(table.running(), 0u);
}

TEST(SessionTable, AStartedSessionKeepsItsSlotUntilRemoved) {
    Table table(1);
    ASSERT_TRUE(table.reserve());
    EXPECT_TRUE(table.add("a", 7));
    EXPECT_FALSE(table.reserve());
    ASSERT_NE(table.find("a"), nullptr);
    EXPECT_EQ(*table.find("a"), 7);
    int removed = 0;
    EXPECT_TRUE(table.remove("a", removed));
    EXPECT_EQ(removed, 7);
    EXPECT_EQ(table.find("a"), nullptr);
    EXPECT_FALSE(table.remove("a", removed));
    EXPECT_TRUE(table.reserve());
}

TEST(SessionTable, AFailedStartGivesItsSlotBack) {
    Table table(1);
    ASSERT_TRUE(table.reserve());
    table.cancel();
    EXPECT_EQ(table.used(), 0u);
    EXPECT_TRUE(table.reserve());
    // A second cancel has no slot to give back, and frees none it does not hold.
    table.cancel();
    table.cancel();
    EXPECT_EQ(table.used(), 0u);
}

TEST(SessionTable, OnlyAReservedSlotTakesASessionAndIdsAreUnique) {
    Table table(3);
    EXPECT_FALSE(table.add("a", 1));
    ASSERT_TRUE(table.reserve());
    ASSERT_TRUE(table.reserve());
    EXPECT_TRUE(table.add("a", 1));
    EXPECT_FALSE(table.add("a", 2));
    EXPECT_EQ(*table.find("a"), 1);
    EXPECT_EQ(table.used(), 2u);
    EXPECT_TRUE(table.add("b", 2));
    EXPECT_EQ(table.ids(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
