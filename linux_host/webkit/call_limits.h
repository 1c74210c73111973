#pragma once

#include <cstddef>
#include <string>

namespace linuxhost::calllimits {

// How much one call from the page may carry. A page can post anything it can
// build, and reading it costs the main thread time and memory in proportion;
// a call over any of these is refused whole, on the page before it is posted
// and again natively while its options are read. Honest options are a few
// members, one of which may be a long string: a string counts as one value
// whatever its length.

// Every value counts once: the options themselves, each member of an object
// and each slot of an array (holes too, as JSON renders them null).
inline constexpr std::size_t maxValues = 20000;
// The slots of one array, checked before any of them is read.
inline constexpr std::size_t maxArrayLength = 10000;
// The members of one object, checked before any of them is read.
inline constexpr std::size_t maxKeys = 1000;
// Arrays and objects inside one another; the options object is the first level.
inline constexpr std::size_t maxDepth = 32;

// A service or method name longer than this names nothing; the call is dropped
// without echoing it.
inline constexpr std::size_t maxNameLength = 256;

enum class Excess { values, arrayLength, keys, depth };

// The message a call over the limit is rejected with.
inline std::string refusal(Excess excess) {
    const std::string head = "The call's options are too large: ";
    switch (excess) {
        case Excess::values:
            return head + "more than " + std::to_string(maxValues) + " values";
        case Excess::arrayLength:
            return head + "an array longer than " + std::to_string(maxArrayLength);
        case Excess::keys:
            return head + "an object with more than " + std::to_string(maxKeys) + " members";
        case Excess::depth:
            return head + "nested deeper than " + std::to_string(maxDepth) + " levels";
    }
    return head;
}

}  // namespace linuxhost::calllimits
