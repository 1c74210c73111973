#pragma once

#include <functional>
#include <memory>

#include "platform/call_provider.h"
#include "platform/mutex.h"

namespace simulation {

class SimCallSystem;

// A provider made by the simulated call service. It keeps its configuration
// and its delegate, passes the app's reports on to the service, and runs the
// service's actions and audio hand-overs on the delegate queue. Thread-safe.
class SimProvider final : public platform::CXProvider, public std::enable_shared_from_this<SimProvider> {
public:
    SimProvider(std::shared_ptr<SimCallSystem> system, platform::CXProviderConfiguration configuration, int ordinal);

    const platform::CXProviderConfiguration& configuration() const override;
    // A null queue means the main queue, as on the phone.
    void setDelegate(std::weak_ptr<platform::CXProviderDelegate> delegate,
                     std::shared_ptr<platform::DispatchQueue> queue) override;

    void reportNewIncomingCall(const platform::UUID& call, const platform::CXCallUpdate& update,
                               platform::CXErrorCompletion completion) override;
    void reportCall(const platform::UUID& call, const platform::CXCallUpdate& update) override;
    void reportOutgoingCallStartedConnecting(const platform::UUID& call, platform::Date at) override;
    void reportOutgoingCallConnected(const platform::UUID& call, platform::Date at) override;
    void reportCallEnded(const platform::UUID& call, platform::Date at, platform::CXCallEndedReason reason) override;

    // Creation order among the service's providers, from 1.
    int ordinal() const { return ordinal_; }
    bool hasDelegate() const;
    std::shared_ptr<platform::DispatchQueue> delegateQueue() const;

    // Each runs on the delegate queue. An action whose delegate has gone by
    // then is failed, as the phone times it out.
    void perform(const std::shared_ptr<platform::CXAction>& action);
    void didReset();
    void didActivateAudioSession(std::shared_ptr<platform::AVAudioSession> session);
    void didDeactivateAudioSession(std::shared_ptr<platform::AVAudioSession> session);

private:
    void deliver(std::function<void(platform::CXProviderDelegate&)> work, std::function<void()> whenGone);

    const std::shared_ptr<SimCallSystem> system;
    const platform::CXProviderConfiguration configuration_;
    const int ordinal_;

    mutable platform::Mutex mutex;
    std::weak_ptr<platform::CXProviderDelegate> delegate GUARDED_BY(mutex);
    std::shared_ptr<platform::DispatchQueue> queue GUARDED_BY(mutex);
};

}  // namespace simulation
