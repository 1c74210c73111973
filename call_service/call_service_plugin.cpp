/*
 * Registers the call service with the bridge and sets up its call provider and controller. One
 * constant table maps each command name to its member handler. methodTable advertises every name
 * in it as a promise method, and perform routes an incoming name through the same table, so one
 * entry both exposes and routes a command. load runs the base service's load and then
 * setupCallKit. The accessors copy the fields guarded by stateMutex under the lock, so callers get
 * a consistent snapshot and hold no lock afterwards.
 */
#include "call_service/call_service_plugin.h"

#include "platform/platform.h"

namespace call_service {

namespace {

// Every command of the service, in the order the page's object lists them:
// the method table, by which the bridge routes calls.
struct Command {
    const char* name;
    void (CallServicePlugin::*handler)(const ServiceCallPtr&);
};

// A name missing from this table is neither advertised nor routed; perform returns false for it.
constexpr Command commands[] = {
    {"startCall", &CallServicePlugin::startCall},
    {"startOutgoingCall", &CallServicePlugin::startOutgoingCall},
    {"stopCall", &CallServicePlugin::stopCall},
    {"updateCallNumber", &CallServicePlugin::updateCallNumber},
    {"isServiceRunning", &CallServicePlugin::isServiceRunning},
    {"showIncomingCallNotification", &CallServicePlugin::showIncomingCallNotification},
    {"dismissIncomingCallNotification", &CallServicePlugin::dismissIncomingCallNotification},
    {"reportCallConnected", &CallServicePlugin::reportCallConnected},
    {"reportOutgoingCallStartedConnecting", &CallServicePlugin::reportOutgoingCallStartedConnecting},
    {"setCallMuted", &CallServicePlugin::setCallMuted},
    {"setCallHeld", &CallServicePlugin::setCallHeld},
    {"saveRecording", &CallServicePlugin::saveRecording},
    {"getSupportedFormats", &CallServicePlugin::getSupportedFormats},
    {"getRecordingFileUrl", &CallServicePlugin::getRecordingFileUrl},
    {"deleteRecordingFile", &CallServicePlugin::deleteRecordingFile},
};

}  // namespace

std::vector<platform::ServiceMethod> CallServicePlugin::methodTable() const {
    std::vector<platform::ServiceMethod> table;
    // Every command is advertised as a promise, so each handler must resolve or reject its call.
    for (const auto& command : commands) table.push_back({command.name, "promise"});
    return table;
}

std::string CallServicePlugin::registrationName() const { return "CallServicePlugin"; }

std::string CallServicePlugin::scriptName() const { return "CallService"; }

// The dispatcher only stores a reference to this object here; it calls shared_from_this later,
// during delivery, once the service is shared-owned.
CallServicePlugin::CallServicePlugin()
    : RecordingStore(platform::services().loggers->makeLogger("com.dornavix.phone", "CallService")), dispatcher(*this) {}

void CallServicePlugin::load() {
    // The base service loads first, before any provider or controller exists.
    NativeService::load();
    setupCallKit();
}

void CallServicePlugin::setupCallKit() {
    platform::CXProviderConfiguration configuration;
    configuration.supportsVideo = false;
    configuration.maximumCallsPerCallGroup = 1;
    configuration.supportedHandleTypes = {platform::CXHandleType::phoneNumber};
    configuration.iconTemplateImageData = std::nullopt;
    configuration.ringtoneSound = "default";

    auto& services = platform::services();
    // The provider may come back null. It is stored anyway, so commands find it missing and reject
    // the call rather than using it.
    auto newProvider = services.callSystem->makeProvider(configuration);
    {
        platform::MutexLock lock(stateMutex);
        callProvider = newProvider;
    }
    if (newProvider) {
        // The delegate is held weakly, so the provider does not keep the service alive, and its
        // callbacks arrive on the main queue. self() needs the service to be owned by a shared
        // pointer already.
        newProvider->setDelegate(std::weak_ptr<platform::CXProviderDelegate>(self()), services.mainQueue);
    }
    auto newController = services.callSystem->makeCallController();
    // The lock is taken again only after makeCallController returns, so stateMutex is never held
    // across that platform call.
    platform::MutexLock lock(stateMutex);
    callController = std::move(newController);
}

// Linear search through the table; the first matching name wins.
bool CallServicePlugin::perform(const std::string& method, const ServiceCallPtr& call) {
    for (const auto& command : commands) {
        if (method == command.name) {
            (this->*(command.handler))(call);
            return true;
        }
    }
    return false;
}

CallServicePlugin::CallState CallServicePlugin::callState() const {
    platform::MutexLock lock(stateMutex);
    return {isCallActive, currentCallNumber, currentCallUUID, audioSessionActivated};
}

CallServicePlugin::CallParts CallServicePlugin::currentCallParts() const {
    platform::MutexLock lock(stateMutex);
    return {currentCallUUID, callProvider, callController};
}

std::shared_ptr<platform::CXProvider> CallServicePlugin::currentProvider() const {
    platform::MutexLock lock(stateMutex);
    return callProvider;
}

std::shared_ptr<platform::CXCallController> CallServicePlugin::currentController() const {
    platform::MutexLock lock(stateMutex);
    return callController;
}

std::shared_ptr<CallServicePlugin> CallServicePlugin::self() {
    // The cast holds because shared_from_this returns the base view of this very
    // CallServicePlugin.
    return std::static_pointer_cast<CallServicePlugin>(shared_from_this());
}

}  // namespace call_service
