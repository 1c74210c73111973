#pragma once

#include <cstddef>
#include <string>

namespace linux_host::calllimits {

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

// The bytes of one long string option uploaded apart from its call
// (channel_uploads.h). An hour of audio at 128 kbit/s is about 56 MiB, so this
// keeps the cheaper route for recordings several times that long, while one
// request can make the program set aside no more than its text, 4/3 of it
// (341 MiB). A longer string is not refused: it travels in pieces instead.
inline constexpr std::size_t maxUploadBytes = std::size_t{256} * 1024 * 1024;
// Uploads received and not yet claimed by their calls.
inline constexpr std::size_t maxPendingUploads = 4;

inline std::string uploadSizeRefusal() {
    return "its size is not given or is over " + std::to_string(maxUploadBytes) + " bytes";
}

// The rejection of a call whose long string names an upload that is not
// waiting for it: never received, refused, or claimed already.
inline constexpr const char* unknownUploadRefusal = "The call's long string was not uploaded";

// How long strings travel, both ways. Native code can only read a string by
// converting it whole into fresh memory, and WebKit copies every script it is
// handed a few times over; pieces keep those copies small.
// An option of at least this many characters leaves the page apart from the
// other options, as its bytes or in pieces; below it, one string costs WebKit
// less than its pieces.
inline constexpr std::size_t longStringLength = 2 * 1024 * 1024;
// The characters of one piece of such an option.
inline constexpr std::size_t longStringPieceLength = 1024 * 1024;
// An answer with a member string of at least this many bytes reaches the page
// as evaluated scripts, in pieces of `answerPieceLength` bytes.
inline constexpr std::size_t answerScriptThreshold = 64 * 1024;
inline constexpr std::size_t answerPieceLength = 1024 * 1024;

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

}  // namespace linux_host::calllimits
