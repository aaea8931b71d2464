/*
 * Pins down how a one-shot channel ends: a value sent from another thread is received, a sender
 * destroyed without sending makes receive return nullopt, and send returns false once the receiver
 * is destroyed.
 */
#include "server/one_shot_channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace zav {
namespace {

TEST(OneShotChannel, HandsOverOneValueAcrossThreads) {
    auto [sender, receiver] = OneShotChannel::create<std::uint16_t>();
    std::thread([s = std::move(sender)]() mutable { EXPECT_TRUE(s.send(3001)); }).join();
    EXPECT_EQ(receiver.receive(), std::optional<std::uint16_t>(3001));
}

TEST(OneShotChannel, ReceiveReportsDisconnectionWhenTheSenderIsGoneWithoutSending) {
    auto [sender, receiver] = OneShotChannel::create<std::uint16_t>();
    std::thread([s = std::move(sender)] {}).join();
    EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(OneShotChannel, SendFailsWhenTheReceiverIsGone) {
    auto [sender, receiver] = OneShotChannel::create<std::uint16_t>();
    {
        // The receiver moves into this block's local and dies at the closing brace, before the
        // send.
        auto gone = std::move(receiver);
    }
    EXPECT_FALSE(sender.send(3001));
}

}  // namespace
}  // namespace zav
