// Which bytes a Range header gets from a file, as a web server answers it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "linux_host/bundle/byte_range.h"

namespace {

using linux_host::RangeAnswer;
using Kind = linux_host::RangeAnswer::Kind;

TEST(ByteRange, AnswersEachFormOfTheHeader) {
    struct Case {
        std::optional<std::string> header;
        std::uint64_t size;
        RangeAnswer answer;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 100, {Kind::whole, {0, 100}}},
        {"bytes=0-0", 100, {Kind::part, {0, 1}}},
        {"bytes=0-", 100, {Kind::part, {0, 100}}},
        {"bytes=10-19", 100, {Kind::part, {10, 10}}},
        {"bytes=99-99", 100, {Kind::part, {99, 1}}},
        // Past the end: clipped to the file.
        {"bytes=90-1000", 100, {Kind::part, {90, 10}}},
        {"bytes=0-18446744073709551615", 100, {Kind::part, {0, 100}}},
        // The last n bytes, all of them when n is more than the file.
        {"bytes=-10", 100, {Kind::part, {90, 10}}},
        {"bytes=-1000", 100, {Kind::part, {0, 100}}},
        {" bytes= 5 - 6 ", 100, {Kind::part, {5, 2}}},
        // No byte of the file in range.
        {"bytes=100-", 100, {Kind::unsatisfiable, {}}},
        {"bytes=100-200", 100, {Kind::unsatisfiable, {}}},
        {"bytes=-0", 100, {Kind::unsatisfiable, {}}},
        {"bytes=0-", 0, {Kind::unsatisfiable, {}}},
        {"bytes=-5", 0, {Kind::unsatisfiable, {}}},
        // Not served as ranges: the whole file, as the header is ignored.
        {"", 100, {Kind::whole, {0, 100}}},
        {"bytes=", 100, {Kind::whole, {0, 100}}},
        {"bytes=-", 100, {Kind::whole, {0, 100}}},
        {"bytes=5", 100, {Kind::whole, {0, 100}}},
        {"bytes=20-10", 100, {Kind::whole, {0, 100}}},
        {"bytes=0-1,5-6", 100, {Kind::whole, {0, 100}}},
        {"bytes=+1-2", 100, {Kind::whole, {0, 100}}},
        {"bytes=1-+2", 100, {Kind::whole, {0, 100}}},
        {"bytes=0x10-", 100, {Kind::whole, {0, 100}}},
        {"bytes=18446744073709551616-", 100, {Kind::whole, {0, 100}}},
        {"items=0-1", 100, {Kind::whole, {0, 100}}},
    };
    for (const auto& c : cases) {
        const auto answer = linux_host::answerRange(c.header, c.size);
        EXPECT_EQ(answer, c.answer) << c.header.value_or("(none)") << " of " << c.size << ": kind "
                                    << static_cast<int>(answer.kind) << " first " << answer.range.first
                                    << " length " << answer.range.length;
    }
}

}  // namespace
