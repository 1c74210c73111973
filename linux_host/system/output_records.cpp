/*
 * Rebuilds each writer's record from pipe packets: feed appends a packet while the record stays
 * within maxRecordBytes, otherwise keeps what fits and only counts the rest in leftOut. A packet
 * shorter than packetBytes marks the end of a write and triggers flush, which appends the left-out
 * note and hands the record to take, resetting the state for the next write.
 */
#include "linux_host/system/output_records.h"

#include <utility>

namespace linux_host {

OutputRecords::OutputRecords(std::size_t maxRecordBytes, std::function<void(std::string record)> take)
    : maxRecordBytes(maxRecordBytes), take(std::move(take)) {}

void OutputRecords::feed(std::string_view packet) {
    if (packet.empty()) return;
    // Zero once the record is full, so every later packet of the same write goes wholly into
    // leftOut.
    const std::size_t room = maxRecordBytes > record.size() ? maxRecordBytes - record.size() : 0;
    if (leftOut == 0 && packet.size() <= room) {
        record.append(packet);
    } else {
        if (leftOut == 0) {
            // Cut at a character's start, so that the record stays well-formed UTF-8.
            std::size_t end = room;
            while (end > 0 && (static_cast<unsigned char>(packet[end]) & 0xC0) == 0x80) --end;
            record.append(packet.substr(0, end));
            leftOut = packet.size() - end;
        } else {
            leftOut += packet.size();
        }
    }
    // Example: a 10000-byte write arrives as packets of 4096, 4096 and 1808 bytes; only the
    // 1808-byte one flushes.
    if (packet.size() < packetBytes) flush();
}

void OutputRecords::flush() {
    if (record.empty() && leftOut == 0) return;
    if (leftOut > 0) {
        // The note goes before the final break the record had.
        if (!record.empty() && record.back() == '\n') record.pop_back();
        record += "… (" + std::to_string(leftOut) + " more bytes)\n";
    }
    std::string done = std::move(record);
    record.clear();
    leftOut = 0;
    take(std::move(done));
}

}  // namespace linux_host
