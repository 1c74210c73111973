#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace driver {

// The sessions of one softphone-driver and its limit. A slot is reserved
// when a start begins, so that starts under way count against the limit as
// much as sessions that run. Used on the main loop only.
template <typename Entry>
class SessionTable {
public:
    explicit SessionTable(std::size_t limit) : limit_(limit) {}

    // A slot for a session being started; false when every slot is taken.
    bool reserve() {
        if (used() >= limit_) return false;
        ++starting_;
        return true;
    }
    // A reserved slot given back: the start failed.
    void cancel() {
        if (starting_ > 0) --starting_;
    }
    // A started session takes the slot reserved for it; false when the id is taken.
    bool add(const std::string& id, Entry entry) {
        if (starting_ == 0 || sessions_.count(id) != 0) return false;
        --starting_;
        sessions_.emplace(id, std::move(entry));
        return true;
    }
    Entry* find(const std::string& id) {
        const auto found = sessions_.find(id);
        return found == sessions_.end() ? nullptr : &found->second;
    }
    // The session taken out, its slot free again; false when there was none.
    bool remove(const std::string& id, Entry& removed) {
        const auto found = sessions_.find(id);
        if (found == sessions_.end()) return false;
        removed = std::move(found->second);
        sessions_.erase(found);
        return true;
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> all;
        for (const auto& [id, entry] : sessions_) all.push_back(id);
        return all;
    }

    std::size_t used() const { return starting_ + sessions_.size(); }
    std::size_t running() const { return sessions_.size(); }
    std::size_t limit() const { return limit_; }
    bool slotFree() const { return used() < limit_; }

private:
    std::size_t limit_;
    std::size_t starting_ = 0;
    std::map<std::string, Entry> sessions_;
};

}  // namespace driver
