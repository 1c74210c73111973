/*
 * Fills a LaunchConfiguration from bundle resources keyed by name. Info.json supplies the scene
 * delegate, the configuration name and an optional main storyboard. Every "*.storyboard.json"
 * resource adds its initial view controller, keyed by its name without that suffix. The function
 * returns an error text at the first problem and nothing on success, and fields set before an
 * error keep their values.
 */
#include "linux_host/bundle/main_bundle.h"

namespace linux_host {

std::optional<std::string> readLaunchConfiguration(const std::map<std::string, std::string>& resources,
                                                   LaunchConfiguration& configuration) {
    const auto info = resources.find("Info.json");
    if (info == resources.end()) return "the bundle has no Info.json";
    // Parsing with exceptions off yields a discarded value for bad JSON, which the is_object check
    // turns into an error.
    const auto parsed = platform::JsonValue::parse(info->second, nullptr, false);
    if (!parsed.is_object()) return "Info.json is not a JSON object";

    // The first application-role scene configuration, found step by step:
    // every level may be missing or of another kind.
    auto member = [](const platform::JsonValue* object, const char* key) -> const platform::JsonValue* {
        if (!object || !object->is_object()) return nullptr;
        const auto it = object->find(key);
        return it == object->end() ? nullptr : &*it;
    };
    const platform::JsonValue* roles =
        member(member(&parsed, "UIApplicationSceneManifest"), "UISceneConfigurations");
    const platform::JsonValue* application = member(roles, "UIWindowSceneSessionRoleApplication");
    const platform::JsonValue* scene = nullptr;
    if (application && application->is_array() && !application->empty() && application->front().is_object())
        scene = &application->front();
    if (!scene) return "Info.json names no application scene configuration";
    // Missing keys read as empty strings, and only an empty delegate name is treated as an error.
    configuration.sceneDelegateClassName = scene->value("UISceneDelegateClassName", "");
    configuration.sceneConfigurationName = scene->value("UISceneConfigurationName", "");
    if (configuration.sceneDelegateClassName.empty()) return "the scene configuration names no scene delegate";
    if (const auto main = parsed.find("UIMainStoryboardFile"); main != parsed.end() && main->is_string())
        configuration.mainStoryboardName = main->get<std::string>();

    const std::string suffix = ".storyboard.json";
    for (const auto& [name, text] : resources) {
        // A resource named exactly ".storyboard.json" is skipped, because its base name would be
        // empty.
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const auto storyboard = platform::JsonValue::parse(text, nullptr, false);
        if (!storyboard.is_object()) return name + " is not a JSON object";
        // "Main.storyboard.json" is stored under "Main", with an empty string when it names no
        // initial view controller.
        configuration.storyboards[name.substr(0, name.size() - suffix.size())] =
            storyboard.value("initialViewController", "");
    }
    return std::nullopt;
}

}  // namespace linux_host
