// The packets of a packet-mode pipe put back into the writes they were: a
// write longer than a packet arrives as full packets and a shorter last one;
// a record is bounded, cut at a character, with a note of what was left out.
#include "linux_host/system/output_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using linux_host::OutputRecords;

constexpr std::size_t packet = OutputRecords::packetBytes;

// `text` as the kernel hands one write of it over.
std::vector<std::string> packetsOf(const std::string& text) {
    std::vector<std::string> packets;
    for (std::size_t at = 0; at < text.size(); at += packet) packets.push_back(text.substr(at, packet));
    return packets;
}

std::vector<std::string> recordsOf(const std::vector<std::string>& writes, std::size_t maxRecordBytes) {
    std::vector<std::string> records;
    OutputRecords reader(maxRecordBytes, [&](std::string record) { records.push_back(std::move(record)); });
    for (const auto& write : writes) {
        for (const auto& piece : packetsOf(write)) reader.feed(piece);
    }
    reader.flush();
    return records;
}

TEST(OutputRecords, EachWriteIsOneRecordWhateverItsLength) {
    const std::string lines = "url:1:1: CONSOLE LOG a\nb\nc\n";
    const std::string long1 = "url:2:2: CONSOLE LOG " + std::string(3 * packet, 'x') + "END\n";
    const std::string exact = std::string(packet - 1, 'y') + "\n";  // a write of one full packet...
    const struct {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> records;
    } cases[] = {
        {"lines of one write", {lines, "next\n"}, {lines, "next\n"}},
        {"a write of several packets", {long1, "next\n"}, {long1, "next\n"}},
        // ...is taken as the start of a longer one: the next write joins it.
        {"a write of exactly one packet", {exact, "next\n"}, {exact + "next\n"}},
        {"a write without a break", {"no break", "next\n"}, {"no break", "next\n"}},
    };
    for (const auto& c : cases) EXPECT_EQ(recordsOf(c.writes, 1 << 20), c.records) << c.name;
}

TEST(OutputRecords, ALongRecordIsCutAtACharacterWithANote) {
    // "é" is two bytes; the bound falls inside the third one.
    const std::string text = "ab" + std::string("\xc3\xa9\xc3\xa9\xc3\xa9") + std::string(2 * packet, 'z') + "\n";
    const auto records = recordsOf({text, "next\n"}, 7);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "ab\xc3\xa9\xc3\xa9… (" + std::to_string(text.size() - 6) + " more bytes)\n");
    EXPECT_EQ(records[1], "next\n");
}

TEST(OutputRecords, AWriterThatNeverStopsKeepsOnlyTheBound) {
    std::vector<std::string> records;
    OutputRecords reader(100, [&](std::string record) { records.push_back(std::move(record)); });
    const std::string full(packet, 'w');
    for (int i = 0; i < 1000; ++i) reader.feed(full);
    EXPECT_TRUE(records.empty());
    reader.feed("end\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], std::string(100, 'w') + "… (" + std::to_string(1000 * packet + 4 - 100) + " more bytes)\n");
}

}  // namespace
