#include "call_service/call_service_plugin.h"

#include <unordered_map>

#include "platform/platform.h"

namespace callservice {

namespace {
constexpr const char* promise = "promise";
}

std::vector<platform::ServiceMethod> CallServicePlugin::methodTable() const {
    return {
        {"startCall", promise},
        {"startOutgoingCall", promise},
        {"stopCall", promise},
        {"updateCallNumber", promise},
        {"isServiceRunning", promise},
        {"showIncomingCallNotification", promise},
        {"dismissIncomingCallNotification", promise},
        {"reportCallConnected", promise},
        {"reportOutgoingCallStartedConnecting", promise},
        {"setCallMuted", promise},
        {"setCallHeld", promise},
        {"saveRecording", promise},
        {"getSupportedFormats", promise},
        {"getRecordingFileUrl", promise},
        {"deleteRecordingFile", promise},
    };
}

std::string CallServicePlugin::registrationName() const { return "CallServicePlugin"; }

std::string CallServicePlugin::scriptName() const { return "CallService"; }

CallServicePlugin::CallServicePlugin()
    : logger(platform::services().loggers->makeLogger("com.dornavix.phone", "CallService")), dispatcher(*this) {}

void CallServicePlugin::load() {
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
    auto newProvider = services.callSystem->makeProvider(configuration);
    {
        std::lock_guard lock(stateMutex);
        callProvider = newProvider;
    }
    if (newProvider) {
        newProvider->setDelegate(std::weak_ptr<platform::CXProviderDelegate>(self()), services.mainQueue);
    }
    auto newController = services.callSystem->makeCallController();
    std::lock_guard lock(stateMutex);
    callController = std::move(newController);
}

bool CallServicePlugin::perform(const std::string& method, const ServiceCallPtr& call) {
    using Command = void (CallServicePlugin::*)(const ServiceCallPtr&);
    static const std::unordered_map<std::string, Command> commands = {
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
        {"getRecordingFileAsDataUrl", &CallServicePlugin::getRecordingFileAsDataUrl},
        {"deleteRecordingFile", &CallServicePlugin::deleteRecordingFile},
    };
    const auto it = commands.find(method);
    if (it == commands.end()) return false;
    (this->*(it->second))(call);
    return true;
}

CallServicePlugin::CallState CallServicePlugin::callState() const {
    std::lock_guard lock(stateMutex);
    return {isCallActive, currentCallNumber, currentCallUUID, audioSessionActivated};
}

std::shared_ptr<platform::CXProvider> CallServicePlugin::currentProvider() const {
    std::lock_guard lock(stateMutex);
    return callProvider;
}

std::shared_ptr<platform::CXCallController> CallServicePlugin::currentController() const {
    std::lock_guard lock(stateMutex);
    return callController;
}

std::shared_ptr<CallServicePlugin> CallServicePlugin::self() {
    return std::static_pointer_cast<CallServicePlugin>(shared_from_this());
}

}  // namespace callservice
