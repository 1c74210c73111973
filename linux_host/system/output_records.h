#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace linux_host {

// The writes of many processes to one packet-mode pipe (O_DIRECT), put back
// together: each write comes out as one record, line breaks and all, as
// long as it is whole. The kernel cuts a write longer than a pipe's atomic
// size into packets of exactly that size and a shorter last one, so a full
// packet is always followed by more of the same write. A record is kept up
// to `maxRecordBytes`, cut at a character's start, with a note of how much
// was left out: a writer may write without end.
class OutputRecords {
public:
    static constexpr std::size_t packetBytes = 4096;  // PIPE_BUF on Linux

    OutputRecords(std::size_t maxRecordBytes, std::function<void(std::string record)> take);

    // One packet as read from the pipe.
    void feed(std::string_view packet);
    // Hands over a record that was left unfinished, when no more will come.
    void flush();

private:
    std::size_t maxRecordBytes;
    std::function<void(std::string)> take;
    std::string record;
    std::size_t leftOut = 0;
};

}  // namespace linux_host
