/*
 * Checks the pure launch helpers against tables of inputs. It covers how a bundle URI maps to a
 * file under the bundle root, and how command-line arguments become LaunchOptions, an error string
 * or help text. It also covers the microphone, capture-device and web-process-end policies that
 * follow from those options, the lines printed when the web process ends, and how the launch
 * configuration is read from JSON resources. Each case checks which variant alternative came back
 * before calling std::get, so a wrong alternative fails with the arguments printed rather than
 * throwing bad_variant_access.
 */
#include <gtest/gtest.h>

#include "linux_host/bundle/bundle_path.h"
#include "linux_host/bundle/main_bundle.h"
#include "linux_host/launch/launch_options.h"

namespace {

using linux_host::bundleFileForURI;

// Each URI gives either one exact path or nothing. Accepted URIs show that a trailing slash means
// index.html, that a query and fragment are dropped, and that %20 decodes to a space. Rejected
// URIs cover a parent step written plainly, after a descent or percent-encoded, a doubled slash, a
// truncated escape, another host and other schemes. Any change to decoding or joining has to keep
// every one of them outside the root.
TEST(BundlePath, ServesOnlyFilesInsideTheBundle) {
    const std::filesystem::path root = "/srv/bundle";
    // An empty file means the URI must be refused.
    struct Case {
        std::string uri;
        std::optional<std::string> file;
    };
    const std::vector<Case> cases = {
        {"app://bundle/index.html", "/srv/bundle/index.html"},
        {"app://bundle/", "/srv/bundle/index.html"},
        {"app://bundle/js/app.js?v=2#top", "/srv/bundle/js/app.js"},
        {"app://bundle/sub/", "/srv/bundle/sub/index.html"},
        {"app://bundle/a%20b.html", "/srv/bundle/a b.html"},
        {"app://bundle/../secret", std::nullopt},
        {"app://bundle/js/../../secret", std::nullopt},
        {"app://bundle/%2e%2e/secret", std::nullopt},
        {"app://bundle//etc/passwd", std::nullopt},
        {"app://bundle/bad%2", std::nullopt},
        {"app://other/index.html", std::nullopt},
        {"https://bundle/index.html", std::nullopt},
        {"file:///srv/bundle/index.html", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto file = bundleFileForURI(root, c.uri);
        if (c.file) {
            // ASSERT ends the case before file-> is read on an empty optional, and streaming the
            // URI makes a failure name its case.
            ASSERT_TRUE(file) << c.uri;
            EXPECT_EQ(file->string(), *c.file) << c.uri;
        } else {
            // On an unexpected hit, the message also prints the path the URI resolved to.
            EXPECT_FALSE(file) << c.uri << " gave " << (file ? file->string() : "");
        }
    }
}

// With no arguments, every option takes its default. The web directory is the first default as
// given. The data directory is the second default joined with a fixed application folder name.
// Notifications are granted with no error text, and the three switches are off.
TEST(LaunchOptions, ReadsEveryOptionAndItsDefaults) {
    const linux_host::LaunchDefaults defaults{"/opt/web", "/xdg", "/home/u"};
    auto parsed = linux_host::parseLaunchOptions({}, defaults);
    ASSERT_TRUE(std::holds_alternative<linux_host::LaunchOptions>(parsed));
    auto options = std::get<linux_host::LaunchOptions>(parsed);
    EXPECT_EQ(options.webDirectory, "/opt/web");
    EXPECT_EQ(options.dataDirectory, "/xdg/com.dornavix.phone");
    EXPECT_EQ(options.notifications, (linux_host::NotificationAuthorization{true, std::nullopt}));
    EXPECT_FALSE(options.headless);
    EXPECT_FALSE(options.automation);
    EXPECT_FALSE(options.verbose);

    // When the second default is empty, the data folder falls back to the third default joined
    // with .local/share and the same folder name, e.g. /home/u becomes /home/u/.local/share/ plus
    // that name.
    parsed = linux_host::parseLaunchOptions({}, {"/opt/web", "", "/home/u"});
    EXPECT_EQ(std::get<linux_host::LaunchOptions>(parsed).dataDirectory, "/home/u/.local/share/com.dornavix.phone");

    // Values are taken both as the next argument and in --name=value form. With error:, everything
    // after the first colon becomes the notification text, later colons included.
    parsed = linux_host::parseLaunchOptions({"--headless", "--automation", "--web-dir", "pages", "--data-dir=/tmp/d",
                                            "--notifications", "error:Not allowed: by policy"},
                                           defaults);
    ASSERT_TRUE(std::holds_alternative<linux_host::LaunchOptions>(parsed));
    options = std::get<linux_host::LaunchOptions>(parsed);
    EXPECT_TRUE(options.headless);
    EXPECT_TRUE(options.automation);
    EXPECT_EQ(options.webDirectory, "pages");
    EXPECT_EQ(options.dataDirectory, "/tmp/d");
    EXPECT_EQ(options.notifications, (linux_host::NotificationAuthorization{false, "Not allowed: by policy"}));

    // --automation-script may repeat, and each occurrence is appended in order. It is paired with
    // --automation here because without it the option is refused.
    parsed = linux_host::parseLaunchOptions(
        {"--automation", "--automation-script", "a.js", "--automation-script=b.js"}, defaults);
    ASSERT_TRUE(std::holds_alternative<linux_host::LaunchOptions>(parsed));
    EXPECT_EQ(std::get<linux_host::LaunchOptions>(parsed).automationScripts,
              (std::vector<std::filesystem::path>{"a.js", "b.js"}));

    // options still holds the earlier parse, which had no --allow-origin, so this checks that the
    // list defaults to empty.
    EXPECT_TRUE(options.allowedOrigins.empty());
    parsed = linux_host::parseLaunchOptions(
        {"--allow-origin", "wss://sip.example.com", "--allow-origin=HTTP://127.0.0.1:5066"}, defaults);
    ASSERT_TRUE(std::holds_alternative<linux_host::LaunchOptions>(parsed));
    std::vector<std::string> allowed;
    for (const auto& origin : std::get<linux_host::LaunchOptions>(parsed).allowedOrigins) allowed.push_back(origin.text());
    EXPECT_EQ(allowed, (std::vector<std::string>{"wss://sip.example.com", "http://127.0.0.1:5066"}));

    parsed = linux_host::parseLaunchOptions({"--verbose"}, defaults);
    EXPECT_TRUE(std::get<linux_host::LaunchOptions>(parsed).verbose);

    // denied turns notifications off with no error text, unlike error:TEXT, which carries one.
    parsed = linux_host::parseLaunchOptions({"--notifications=denied"}, defaults);
    EXPECT_EQ(std::get<linux_host::LaunchOptions>(parsed).notifications,
              (linux_host::NotificationAuthorization{false, std::nullopt}));
}

// Each list must yield the error string rather than options. The lists cover an unknown or empty
// notification value, an option missing its value, unknown options, a value on a switch, an empty
// data directory, and an automation script without --automation. They also cover an origin with a
// path or none at all, and --bench-floor, which this parser does not take.
TEST(LaunchOptions, RefusesWhatItCannotUse) {
    const linux_host::LaunchDefaults defaults{"/opt/web", "/xdg", "/home/u"};
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--notifications", "maybe"}, {"--notifications", "error:"}, {"--web-dir"}, {"--quiet"},
             {"--headless=yes"}, {"--bench-floor"}, {"--data-dir", ""}, {"--automation-script", "a.js"}, {"--automation", "--automation-script"},
             {"--allow-origin", "https://example.com/"}, {"--allow-origin"}, {"--allow-origin", ""}}) {
        const auto parsed = linux_host::parseLaunchOptions(arguments, defaults);
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << arguments.front();
    }
    // With both fallback folders empty there is nowhere for the data directory, so even an empty
    // argument list is refused.
    EXPECT_TRUE(std::holds_alternative<std::string>(linux_host::parseLaunchOptions({}, {"/opt/web", "", ""})));
}

// With no arguments the microphone is asked for. --headless or --webdriver changes that default to
// granted, but an explicit --microphone decides in every case, whatever its position. Mock capture
// devices follow --headless or --webdriver and never the microphone setting, e.g. --microphone
// granted alone keeps real devices.
TEST(LaunchOptions, TheMicrophoneIsAskedForOnlyWhereSomeoneCanAnswer) {
    const linux_host::LaunchDefaults defaults{"/opt/web", "/xdg", "/home/u"};
    using linux_host::MicrophoneSetting;
    struct Case {
        std::vector<std::string> arguments;
        MicrophoneSetting microphone;
        bool webDriver;
        bool mockDevices;
    };
    const std::vector<Case> cases = {
        {{}, MicrophoneSetting::ask, false, false},
        {{"--headless"}, MicrophoneSetting::granted, false, true},
        {{"--webdriver"}, MicrophoneSetting::granted, true, true},
        {{"--microphone", "granted"}, MicrophoneSetting::granted, false, false},
        {{"--microphone=denied"}, MicrophoneSetting::denied, false, false},
        {{"--microphone", "ask"}, MicrophoneSetting::ask, false, false},
        {{"--headless", "--microphone", "denied"}, MicrophoneSetting::denied, false, true},
        {{"--microphone", "ask", "--headless"}, MicrophoneSetting::ask, false, true},
        {{"--webdriver", "--microphone=denied", "--headless"}, MicrophoneSetting::denied, true, true},
    };
    for (const auto& c : cases) {
        const auto parsed = linux_host::parseLaunchOptions(c.arguments, defaults);
        // PrintToString prints the whole argument vector, so a failing case is identifiable.
        ASSERT_TRUE(std::holds_alternative<linux_host::LaunchOptions>(parsed)) << ::testing::PrintToString(c.arguments);
        const auto& options = std::get<linux_host::LaunchOptions>(parsed);
        EXPECT_EQ(options.microphone, c.microphone) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(options.webDriver, c.webDriver) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(linux_host::useMockCaptureDevices(options), c.mockDevices) << ::testing::PrintToString(c.arguments);
    }
}

// The problem strings are compared whole. A value outside granted, denied or ask is quoted back as
// typed, so the check is case-sensitive. A missing value and an empty =value get different
// wording. Parsing stops at the first argument that is not an option, a bare -- included.
TEST(LaunchOptions, NamesWhatTheMicrophoneOptionTakes) {
    const linux_host::LaunchDefaults defaults{"/opt/web", "/xdg", "/home/u"};
    struct Case {
        std::vector<std::string> arguments;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {{"--microphone", "yes"}, "--microphone takes granted, denied or ask, not 'yes'"},
        {{"--microphone=Granted"}, "--microphone takes granted, denied or ask, not 'Granted'"},
        {{"--microphone"}, "Missing argument for --microphone"},
        {{"--microphone="}, "--microphone needs a value"},
        {{"--webdriver=1"}, "--webdriver takes no value"},
        {{"--headless", "--", "--webdriver=1"}, "unexpected argument '--'"},
        {{"--quiet"}, "Unknown option --quiet"},
        {{"--verbose=yes"}, "--verbose takes no value"},
        {{"--web-dir", "pages", "extra"}, "unexpected argument 'extra'"},
        {{"--automation-script="}, "--automation-script needs a value"},
    };
    for (const auto& c : cases) {
        const auto parsed = linux_host::parseLaunchOptions(c.arguments, defaults);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(std::get<std::string>(parsed), c.problem);
    }
}

// Help wins over every other argument, even a --headless seen before it. The help text must
// contain each option's usage form and must not mention --bench-floor.
TEST(LaunchOptions, HelpAndVersionAreShownInsteadOfRunning) {
    const linux_host::LaunchDefaults defaults{"/opt/web", "/xdg", "/home/u"};
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--headless", "--help"}}) {
        const auto parsed = linux_host::parseLaunchOptions(arguments, defaults);
        ASSERT_TRUE(std::holds_alternative<linux_host::LaunchInformation>(parsed)) << ::testing::PrintToString(arguments);
        const std::string help = std::get<linux_host::LaunchInformation>(parsed).text;
        for (const char* option : {"--web-dir=DIR", "--data-dir=DIR", "--notifications=granted|denied|error:TEXT",
                                   "--headless", "--automation", "--automation-script=FILE",
                                   "--microphone=granted|denied|ask", "--webdriver", "--verbose", "--version"}) {
            EXPECT_NE(help.find(option), std::string::npos) << option;
        }
        // The service-call benchmark's channel lives in its own program.
        EXPECT_EQ(help.find("--bench-floor"), std::string::npos);
    }
    // The version text is the program name, the SOFTPHONE_VERSION macro's string and a newline,
    // built by literal concatenation.
    const auto parsed = linux_host::parseLaunchOptions({"--version"}, defaults);
    ASSERT_TRUE(std::holds_alternative<linux_host::LaunchInformation>(parsed));
    EXPECT_EQ(std::get<linux_host::LaunchInformation>(parsed).text, "softphone " SOFTPHONE_VERSION "\n");
}

// An attended run reloads the page when its web process ends; --headless or --automation, alone or
// together, make it end the program instead. Notification settings play no part.
TEST(LaunchOptions, AnUnattendedRunEndsWhenItsWebProcessIsLost) {
    const linux_host::LaunchDefaults defaults{"/opt/web", "/xdg", "/home/u"};
    struct Case {
        std::vector<std::string> arguments;
        linux_host::AfterWebProcessEnd expected;
    };
    const std::vector<Case> cases = {
        {{}, linux_host::AfterWebProcessEnd::reloadPage},
        {{"--notifications", "denied"}, linux_host::AfterWebProcessEnd::reloadPage},
        {{"--headless"}, linux_host::AfterWebProcessEnd::endProgram},
        {{"--automation"}, linux_host::AfterWebProcessEnd::endProgram},
        {{"--headless", "--automation"}, linux_host::AfterWebProcessEnd::endProgram},
    };
    for (const auto& c : cases) {
        const auto parsed = linux_host::parseLaunchOptions(c.arguments, defaults);
        ASSERT_TRUE(std::holds_alternative<linux_host::LaunchOptions>(parsed));
        EXPECT_EQ(linux_host::afterWebProcessEnd(std::get<linux_host::LaunchOptions>(parsed)), c.expected)
            << ::testing::PrintToString(c.arguments);
    }
}

// The line is a fixed prefix, a phrase for the reason, a semicolon and a phrase for what follows.
// The reason and the follow-up vary independently.
TEST(WebProcessEnd, TheLineNamesTheReasonAndWhatFollows) {
    using linux_host::AfterWebProcessEnd;
    using linux_host::WebProcessEnd;
    EXPECT_EQ(linux_host::webProcessEndLine(WebProcessEnd::crashed, AfterWebProcessEnd::endProgram),
              "softphone: the web view's web process crashed; ending the program");
    EXPECT_EQ(linux_host::webProcessEndLine(WebProcessEnd::exceededMemoryLimit, AfterWebProcessEnd::reloadPage),
              "softphone: the web view's web process exceeded its memory limit; loading the web application again");
    EXPECT_EQ(linux_host::webProcessEndLine(WebProcessEnd::terminatedByAPI, AfterWebProcessEnd::endProgram),
              "softphone: the web view's web process was terminated by the API; ending the program");
}

// WebProcessEnds counts ends that come within quickEnd of the previous one. Once maximumQuickEnds
// such quick ends follow the first end in a row, the next result is endProgramAfterRepeatedEnds.
// The clock starts at an arbitrary 1000 s on steady_clock.
TEST(WebProcessEnd, AWatchedRunStopsReloadingAPageThatKeepsTakingItsProcessDown) {
    using linux_host::AfterWebProcessEnd;
    using linux_host::WebProcessEnds;
    using std::chrono::seconds;
    const auto start = std::chrono::steady_clock::time_point{} + seconds(1000);
    // One second either side of quickEnd, so the test holds whichever way the boundary itself is
    // counted.
    const auto soon = WebProcessEnds::quickEnd - seconds(1);
    const auto late = WebProcessEnds::quickEnd + seconds(1);

    WebProcessEnds watched(AfterWebProcessEnd::reloadPage);
    auto now = start;
    // The first end, then quick ends up to the limit.
    for (int end = 0; end < WebProcessEnds::maximumQuickEnds; ++end, now += soon) {
        EXPECT_EQ(watched.next(now), AfterWebProcessEnd::reloadPage) << end;
    }
    // This is the maximumQuickEnds-th quick end after the first, and it stops the reloads.
    EXPECT_EQ(watched.next(now), AfterWebProcessEnd::endProgramAfterRepeatedEnds);

    // Ends spread out are forgiven: the count starts again after a quiet load.
    WebProcessEnds spread(AfterWebProcessEnd::reloadPage);
    now = start;
    // Every maximumQuickEnds-th gap, starting with the first, is late, so the run of quick ends
    // restarts before reaching the limit. With a limit of 3, for example, the gaps go late, soon,
    // soon, late, and never exceed two quick ends in a row.
    for (int end = 0; end < 3 * WebProcessEnds::maximumQuickEnds; ++end) {
        now += (end % WebProcessEnds::maximumQuickEnds == 0) ? late : soon;  // never the limit of quick ends in a row
        EXPECT_EQ(spread.next(now), AfterWebProcessEnd::reloadPage) << end;
    }

    // An unattended policy ends the program at the very first end; the counting only affects the
    // reload policy.
    WebProcessEnds unattended(AfterWebProcessEnd::endProgram);
    EXPECT_EQ(unattended.next(start), AfterWebProcessEnd::endProgram);
    // The repeated-ends line writes the window and the count as fixed text: 10 s and 3 times.
    EXPECT_EQ(linux_host::webProcessEndLine(linux_host::WebProcessEnd::crashed,
                                           AfterWebProcessEnd::endProgramAfterRepeatedEnds),
              "softphone: the web view's web process crashed within 10 s of the web application being loaded again, "
              "3 times in a row; ending the program");
}

// readLaunchConfiguration returns nullopt on success and fills the configuration. It takes the
// scene delegate class from the application-role scene configuration, the main storyboard from
// UIMainStoryboardFile, and each *.storyboard.json resource keyed by its name without the suffix.
// A storyboard with no initialViewController maps to an empty string.
TEST(LaunchConfiguration, ReadsTheSceneDelegateStoryboardsAndTheStoryboardLaunch) {
    std::map<std::string, std::string> resources = {
        {"Info.json", R"({"UIMainStoryboardFile": "Main", "UIApplicationSceneManifest": {"UISceneConfigurations":
            {"UIWindowSceneSessionRoleApplication": [{"UISceneConfigurationName": "Default Configuration",
             "UISceneDelegateClassName": "SceneDelegate"}]}}})"},
        {"Main.storyboard.json", R"({"initialViewController": "ViewController"})"},
        {"Empty.storyboard.json", R"({})"},
    };
    linux_host::LaunchConfiguration configuration;
    ASSERT_EQ(linux_host::readLaunchConfiguration(resources, configuration), std::nullopt);
    EXPECT_EQ(configuration.sceneDelegateClassName, "SceneDelegate");
    EXPECT_EQ(configuration.mainStoryboardName, "Main");
    EXPECT_EQ(configuration.storyboards, (std::map<std::string, std::string>{{"Main", "ViewController"}, {"Empty", ""}}));

    // An Info.json without the storyboard name and scene configurations makes the read return a
    // problem instead of nullopt.
    resources["Info.json"] = R"({"UIApplicationSceneManifest": {}})";
    EXPECT_NE(linux_host::readLaunchConfiguration(resources, configuration), std::nullopt);
}

}  // namespace
