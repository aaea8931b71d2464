// The cap on connections open at once. The accept thread takes a slot for each new
// connection and closes the connection at once when there is none; a slot is given back
// when its connection's session ends, on whichever worker that is.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace zav {

class ConnectionSlot {
public:
    ConnectionSlot() = default;  // no slot
    explicit ConnectionSlot(std::atomic<std::size_t>& open) : open_(&open) {}
    ConnectionSlot(ConnectionSlot&& other) noexcept : open_(std::exchange(other.open_, nullptr)) {}
    ConnectionSlot& operator=(ConnectionSlot&& other) noexcept {
        release();
        open_ = std::exchange(other.open_, nullptr);
        return *this;
    }
    ~ConnectionSlot() { release(); }

    explicit operator bool() const { return open_ != nullptr; }

private:
    void release() {
        if (open_ != nullptr) std::exchange(open_, nullptr)->fetch_sub(1, std::memory_order_relaxed);
    }

    std::atomic<std::size_t>* open_ = nullptr;
};

class ConnectionSlots {
public:
    explicit ConnectionSlots(std::size_t limit) : limit_(limit) {}
    ConnectionSlots(const ConnectionSlots&) = delete;
    ConnectionSlots& operator=(const ConnectionSlots&) = delete;

    // A slot, or none when `limit` connections are open. Only the accept thread takes
    // slots, so the count cannot rise between the check and the increment.
    ConnectionSlot try_take() {
        if (open_.load(std::memory_order_relaxed) >= limit_) return {};
        open_.fetch_add(1, std::memory_order_relaxed);
        return ConnectionSlot(open_);
    }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> open_{0};
};

}  // namespace zav
