// The uploads a document's channel script sends ahead of its calls: each is
// claimed once, by number, and none outlives its document or the limits.
#include "linux_host/page_channel/channel_uploads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux_host/page_channel/call_limits.h"

namespace {

using linux_host::ChannelUploads;
using linux_host::calllimits::maxPendingUploads;
using linux_host::calllimits::maxUploadBytes;

TEST(ChannelUploads, EachUploadIsClaimedOnceByItsNumber) {
    ChannelUploads uploads;
    ASSERT_FALSE(uploads.admit(5, 3));
    uploads.keep(5, "QUJD");
    ASSERT_FALSE(uploads.admit(9, 1));
    uploads.keep(9, "QQ==");
    EXPECT_EQ(uploads.pending(), 2u);
    EXPECT_FALSE(uploads.claim(7));
    EXPECT_EQ(uploads.claim(9), "QQ==");
    EXPECT_FALSE(uploads.claim(9));
    EXPECT_EQ(uploads.claim(5), "QUJD");
    EXPECT_EQ(uploads.pending(), 0u);
}

TEST(ChannelUploads, NumbersOnlyGrowWithinADocument) {
    ChannelUploads uploads;
    ASSERT_FALSE(uploads.admit(100, 3));
    uploads.keep(100, "QUJD");
    ASSERT_TRUE(uploads.claim(100));
    // Claimed, refused or still waiting: a number once admitted is spent.
    for (const std::uint64_t id : {100u, 99u, 1u}) {
        EXPECT_EQ(uploads.admit(id, 3), "its number was used before") << id;
    }
    EXPECT_TRUE(uploads.admit(101, maxUploadBytes + 1));
    EXPECT_EQ(uploads.admit(101, 3), "its number was used before");
    EXPECT_FALSE(uploads.admit(102, 3));
}

TEST(ChannelUploads, SizeAndWaitingUploadsAreBounded) {
    ChannelUploads uploads;
    EXPECT_FALSE(uploads.admit(1, maxUploadBytes));
    // Its body never came: the place it held is given up.
    uploads.abandon(1);
    EXPECT_EQ(uploads.admit(2, maxUploadBytes + 1), linux_host::calllimits::uploadSizeRefusal());
    EXPECT_EQ(uploads.admit(3, UINT64_MAX), linux_host::calllimits::uploadSizeRefusal());
    std::uint64_t id = 10;
    for (std::size_t i = 0; i < maxPendingUploads; ++i, ++id) {
        ASSERT_FALSE(uploads.admit(id, 3));
        uploads.keep(id, "QUJD");
    }
    EXPECT_EQ(uploads.admit(id++, 3), std::to_string(maxPendingUploads) + " uploads are already waiting for their calls");
    // A claim makes room again.
    ASSERT_TRUE(uploads.claim(10));
    EXPECT_FALSE(uploads.admit(id, 3));
}

TEST(ChannelUploads, ANewDocumentStartsWithNothingOfTheOldOnes) {
    ChannelUploads uploads;
    ASSERT_FALSE(uploads.admit(50, 3));
    uploads.keep(50, "QUJD");
    uploads.clear();
    EXPECT_EQ(uploads.pending(), 0u);
    EXPECT_FALSE(uploads.claim(50));
    // The new document counts from a start of its own, lower or not.
    EXPECT_FALSE(uploads.admit(7, 3));
}

// A body is read off the main thread: from admission to its text, the
// upload holds its place among the waiting ones, and only its own document's
// text is kept.
TEST(ChannelUploads, AnUploadHoldsItsPlaceWhileItsBodyIsRead) {
    ChannelUploads uploads;
    std::uint64_t id = 1;
    for (std::size_t i = 0; i < maxPendingUploads; ++i, ++id) ASSERT_FALSE(uploads.admit(id, 3));
    EXPECT_EQ(uploads.pending(), maxPendingUploads);
    EXPECT_TRUE(uploads.admit(id++, 3)) << "bodies still being read count among the waiting";
    // A call that names an upload still being read finds nothing, and the upload stays.
    EXPECT_FALSE(uploads.claim(1));
    uploads.keep(1, "QUJD");
    EXPECT_EQ(uploads.claim(1), "QUJD");
    // An upload that came to nothing gives its place up; a text is not abandoned.
    uploads.keep(2, "QUJE");
    uploads.abandon(2);
    uploads.abandon(3);
    EXPECT_EQ(uploads.pending(), 2u);
    EXPECT_EQ(uploads.claim(2), "QUJE");
    uploads.keep(3, "QUJF");
    EXPECT_FALSE(uploads.claim(3));
    // Nothing is kept that was not admitted.
    uploads.keep(77, "QUJG");
    EXPECT_FALSE(uploads.claim(77));
}

TEST(ChannelUploads, ABodyReadForAnEarlierDocumentIsNotKept) {
    ChannelUploads uploads;
    ASSERT_FALSE(uploads.admit(9, 3));
    const auto before = uploads.document();
    uploads.clear();
    EXPECT_NE(uploads.document(), before);
    // The new document may reuse the number; the old body, told apart by its
    // document, is not given to it.
    ASSERT_FALSE(uploads.admit(9, 3));
    EXPECT_EQ(uploads.pending(), 1u);
    EXPECT_FALSE(uploads.claim(9));
}

TEST(UploadParameters, TakeEachParameterOnceAsPlainDecimals) {
    const auto read = linux_host::uploadParameters("id=12&size=3000");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, 12u);
    EXPECT_EQ(read->size, 3000u);
    const auto reversed = linux_host::uploadParameters("size=0&id=1844674407370955161");
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->id, 1844674407370955161u);
    EXPECT_EQ(reversed->size, 0u);
    const std::vector<std::string> refused = {
        "",
        "id=12",
        "key=abc&id=12&size=3",
        "id=12&size=3&size=3",
        "id=12&size=3&more=1",
        "id=12&size",
        "id=-1&size=3",
        "id=+1&size=3",
        "id=1&size=0x10",
        "id=1&size=3 ",
        "id=1&size=",
        "id=1&size=99999999999999999999",
        "id=1&size=3&",
    };
    for (const auto& query : refused) EXPECT_FALSE(linux_host::uploadParameters(query)) << query;
}

}  // namespace
