#include "app/upgrade/senderthread.h"

#include "app/upgrade/multicastsender.h"

#include <memory>

namespace UpgradeDlgClass {

SenderThread::SenderThread(UpgradeState& state) : state_(state) {}

SenderThread::~SenderThread()
{
    EndAndWait();
}

void SenderThread::Start(int adapterIndex)
{
    EndAndWait();
    state_.sendResult = 0;  // nothing of an earlier send may be taken for this one's result
    const uint32_t generation = ++state_.runGeneration;
    auto run = std::make_unique<SendRun>(state_, generation, CurrentSenderEnvironment());
    running_ = true;
    thread_ = std::thread([this, adapterIndex, run = std::move(run)]() {
        MulticastSendThread(*run, adapterIndex);
        running_ = false;
    });
}

void SenderThread::EndAndWait()
{
    if (!thread_.joinable()) {
        return;
    }
    // A newer run number makes the old thread stop without touching the window's stop word.
    ++state_.runGeneration;
    thread_.join();
}

}  // namespace UpgradeDlgClass
