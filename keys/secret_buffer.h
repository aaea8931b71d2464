// A fixed-size buffer for key material that is wiped before its memory is released.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace zav {

template <class T>
class SecretBuffer {
public:
    SecretBuffer() = default;
    // Zero-filled; the size never changes, so no stray copy is left behind by a reallocation.
    explicit SecretBuffer(std::size_t size) : data_(std::make_unique<T[]>(size)), size_(size) {}

    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    SecretBuffer(SecretBuffer&& other) noexcept
        : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
    SecretBuffer& operator=(SecretBuffer&& other) noexcept {
        if (this != &other) {
            wipe();
            data_ = std::move(other.data_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~SecretBuffer() { wipe(); }

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t index) { return data_[index]; }
    const T& operator[](std::size_t index) const { return data_[index]; }
    std::span<T> span() { return {data_.get(), size_}; }
    std::span<const T> span() const { return {data_.get(), size_}; }

private:
    void wipe() {
        if (data_) OPENSSL_cleanse(data_.get(), size_ * sizeof(T));
    }

    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

// Text of a key file (PEM), wiped when released because the private one is secret.
using SecretText = SecretBuffer<char>;

inline std::string_view as_string_view(const SecretText& text) {
    return {text.data(), text.size()};
}

}  // namespace zav
