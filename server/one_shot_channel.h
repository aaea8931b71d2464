// A single-use hand-over slot between two threads, built on std::promise / std::future.
//
// The receiver blocks until a value arrives; it gets a disconnection error when the
// sender was destroyed without sending. A send fails when the receiver is gone.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <utility>

namespace zav {

template <class T>
class OneShotReceiver;

template <class T>
class OneShotSender {
public:
    // False when the receiving end has already been destroyed; the value is dropped.
    [[nodiscard]] bool send(T value) {
        if (receiver_alive_.expired()) return false;
        promise_.set_value(std::move(value));
        return true;
    }

private:
    friend struct OneShotChannel;
    OneShotSender(std::promise<T> promise, std::weak_ptr<void> receiver_alive)
        : promise_(std::move(promise)), receiver_alive_(std::move(receiver_alive)) {}

    std::promise<T> promise_;
    std::weak_ptr<void> receiver_alive_;
};

template <class T>
class OneShotReceiver {
public:
    // Blocks until the value is sent; nothing when the sender is gone without sending
    // (the disconnection error).
    std::optional<T> receive() {
        try {
            return future_.get();
        } catch (const std::future_error&) {
            return std::nullopt;
        }
    }

private:
    friend struct OneShotChannel;
    OneShotReceiver(std::future<T> future, std::shared_ptr<void> alive)
        : future_(std::move(future)), alive_(std::move(alive)) {}

    std::future<T> future_;
    std::shared_ptr<void> alive_;  // its weak twin in the sender tells whether we exist
};

struct OneShotChannel {
    template <class T>
    static std::pair<OneShotSender<T>, OneShotReceiver<T>> create() {
        std::promise<T> promise;
        std::future<T> future = promise.get_future();
        auto alive = std::make_shared<char>();
        return {OneShotSender<T>(std::move(promise), alive),
                OneShotReceiver<T>(std::move(future), std::move(alive))};
    }
};

}  // namespace zav
