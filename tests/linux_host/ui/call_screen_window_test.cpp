// The call screen on a real display (the test runs under xvfb-run): it follows
// the simulated call system and its buttons act on it as the user would.
#include "linux_host/ui/call_screen_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "linux_host/queues/glib_main_queue.h"
#include "linux_host/queues/thread_queue.h"
#include "linux_host/toolkit/toolkit.h"
#include "platform/platform.h"
#include "simulation/sim_call_system.h"
#include "tests/simulation/recording_provider_delegate.h"
#include "tests/support/main_context_wait.h"

namespace {

using namespace std::chrono_literals;
using platform::UUID;
using simulation::ActionKind;
using simulation::ActionOrigin;
using simulation::ActionOutcome;
using simulation::CallStatus;

// Searches depth first, checking the root before its children, and returns the first widget in
// that order with the given name, or nullptr if none has it.
GtkWidget* findNamed(GtkWidget* root, std::string_view name) {
    if (name == gtk_widget_get_name(root)) return root;
    for (GtkWidget* child : linux_host::toolkit::childrenOf(root)) {
        if (GtkWidget* found = findNamed(child, name)) return found;
    }
    return nullptr;
}

class CallScreenWindowTest : public ::testing::Test {
protected:
    // Runs once for the suite. The result is kept so that each test fails in SetUp with a hint,
    // instead of calling GTK without a display.
    static void SetUpTestSuite() {
        linux_host::toolkit::setRenderingDefaults();
        displayOpened = linux_host::toolkit::initialise();
    }

    // The provider gets its delegate before the screen starts following. Delegate calls go through
    // mainQueue, so they run only while the main context is iterated.
    void SetUp() override {
        ASSERT_TRUE(displayOpened) << "no display: run this test under xvfb-run";
        provider = system->makeProvider(configuration());
        provider->setDelegate(delegate, mainQueue);
        controller = system->makeCallController();
        screen = linux_host::CallScreenWindow::make(system, mainQueue);
        screen->followCallSystem();
    }

    // The screen is released first. Then every pending main-context source is dispatched, until an
    // iteration finds nothing, so no callback from this test runs during the next one.
    void TearDown() override {
        screen.reset();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    static platform::CXProviderConfiguration configuration() {
        platform::CXProviderConfiguration config;
        // At most one call per group, and phone-number handles only, which is the handle type
        // every reported call here uses.
        config.maximumCallsPerCallGroup = 1;
        config.supportedHandleTypes = {platform::CXHandleType::phoneNumber};
        return config;
    }

    // Iterates the main context until `done` holds, giving up after five seconds.
    template <typename Predicate>
    bool spinUntil(Predicate done) {
        // nullptr selects GLib's default main context. A false result means the five seconds ran
        // out, and callers wrap it in ASSERT or EXPECT.
        return test_support::iterateUntil(nullptr, done, 5s);
    }

    // Reported from a thread of its own, as the call service's work queue does.
    UUID reportIncoming(const std::string& name, const std::string& number) {
        const auto uuid = UUID::random();
        platform::CXCallUpdate update;
        update.remoteHandle = platform::CXHandle{platform::CXHandleType::phoneNumber, number};
        update.localizedCallerName = name;
        update.supportsHolding = true;
        update.supportsDTMF = true;
        // The thread captures locals by reference. join() keeps uuid and update alive until the
        // report has been made. No completion is passed.
        std::thread([&] { provider->reportNewIncomingCall(uuid, update, nullptr); }).join();
        return uuid;
    }

    bool windowShown() const { return gtk_widget_get_visible(GTK_WIDGET(screen->gtkWindow())); }

    // Returns nullptr when the screen has no row for the call. The tests use this to check that an
    // ended call's row is gone.
    GtkWidget* widget(const UUID& call, std::string_view name) const {
        GtkWidget* row = screen->rowOf(call);
        return row ? findNamed(row, name) : nullptr;
    }

    std::string text(const UUID& call, std::string_view name) const {
        GtkWidget* label = widget(call, name);
        // Returns "" for a missing, hidden or empty label alike. For example, call-timer reads ""
        // while the call is ringing.
        return label && gtk_widget_is_visible(label) ? gtk_label_get_text(GTK_LABEL(label)) : "";
    }

    // Refuses to click a control the screen does not offer (hidden or insensitive). A failed
    // ASSERT here returns from this helper only, and the test goes on.
    void click(const UUID& call, std::string_view name) {
        GtkWidget* button = widget(call, name);
        ASSERT_TRUE(button) << "no " << name;
        ASSERT_TRUE(gtk_widget_is_visible(button) && gtk_widget_is_sensitive(button)) << name << " is not offered";
        g_signal_emit_by_name(button, "clicked");
    }

    bool lit(const UUID& call, std::string_view name) const {
        GtkWidget* button = widget(call, name);
        // "Lit" means only that the button carries the "lit" CSS class.
        return button && linux_host::toolkit::hasCssClass(button, "lit");
    }

    // Dereferences without checking, so the call system must still know the call.
    CallStatus status(const UUID& call) const { return system->call(call)->status(); }

    // The user's actions of one kind that the provider's delegate fulfilled.
    int userActions(ActionKind kind) const {
        // Each record adds its bool as 0 or 1. Only fulfilled actions of user origin are counted,
        // so requests made through the controller are left out.
        int count = 0;
        for (const auto& record : system->actionLog()) {
            count += record.kind == kind && record.origin == ActionOrigin::user &&
                     record.outcome == ActionOutcome::fulfilled;
        }
        return count;
    }

    // Reports a call, waits for its answer button, clicks it and waits until the row says
    // "Connected". It uses EXPECT, so a timeout is reported but the uuid is still returned.
    UUID answeredCall() {
        const auto uuid = reportIncoming("Ada Lovelace", "+15550100");
        EXPECT_TRUE(spinUntil([&] { return widget(uuid, "answer"); }));
        click(uuid, "answer");
        EXPECT_TRUE(spinUntil([&] { return text(uuid, "call-status") == "Connected"; }));
        return uuid;
    }

    static inline bool displayOpened = false;
    // Members are built in declaration order and destroyed in reverse. So mainQueue, queues, audio
    // and system exist before `installed`, which is given raw pointers to them, and they outlive
    // it.
    std::shared_ptr<linux_host::GLibMainQueue> mainQueue = std::make_shared<linux_host::GLibMainQueue>();
    linux_host::ThreadQueueFactory queues;
    std::shared_ptr<simulation::SimAudioSession> audio = std::make_shared<simulation::SimAudioSession>();
    std::shared_ptr<simulation::SimCallSystem> system = simulation::SimCallSystem::make(audio);
    platform::ScopedPlatformServices installed{platform::PlatformServices{
        .mainQueue = mainQueue, .queues = &queues, .callSystem = system.get(), .audioSession = audio.get()}};
    std::shared_ptr<test_support::RecordingProviderDelegate> delegate =
        std::make_shared<test_support::RecordingProviderDelegate>(mainQueue);
    std::shared_ptr<platform::CXProvider> provider;
    std::shared_ptr<platform::CXCallController> controller;
    std::shared_ptr<linux_host::CallScreenWindow> screen;
};

TEST_F(CallScreenWindowTest, AppearsForARingingCallAndAnswersItAsTheUser) {
    ASSERT_FALSE(windowShown());
    const auto uuid = reportIncoming("Ada Lovelace", "+15550100");

    ASSERT_TRUE(spinUntil([&] { return windowShown() && widget(uuid, "answer"); }));
    EXPECT_EQ(text(uuid, "caller-name"), "Ada Lovelace");
    EXPECT_EQ(text(uuid, "caller-number"), "+15550100");
    EXPECT_EQ(text(uuid, "call-status"), "Ringing");
    EXPECT_EQ(text(uuid, "call-timer"), "");
    EXPECT_FALSE(gtk_widget_is_visible(widget(uuid, "end")));

    click(uuid, "answer");
    ASSERT_TRUE(spinUntil([&] { return text(uuid, "call-status") == "Connected"; }));
    EXPECT_EQ(status(uuid), CallStatus::connected);
    EXPECT_EQ(userActions(ActionKind::answer), 1);
    // The delegate must have seen exactly answer, then activate, and nothing more.
    EXPECT_EQ(delegate->names(), (std::vector<std::string>{"answer", "activate"}));
    // Just after connecting, the timer must read "0:0x", that is, within its first ten seconds.
    EXPECT_EQ(text(uuid, "call-timer").rfind("0:0", 0), 0u) << text(uuid, "call-timer");
    EXPECT_FALSE(gtk_widget_is_visible(widget(uuid, "answer")));
    EXPECT_TRUE(gtk_widget_is_visible(widget(uuid, "end")));
}

// GTK interns every widget name for the life of the program: nothing named
// after a call may be made, or each call would leave its name behind.
TEST_F(CallScreenWindowTest, ACallsRowLeavesNoNameInternedForGood) {
    const auto uuid = reportIncoming("Ada Lovelace", "+15550100");
    ASSERT_TRUE(spinUntil([&] { return widget(uuid, "answer"); }));
    const std::string id = uuid.uuidString();
    // g_quark_try_string returns 0 for a string that was never interned, so neither the uuid nor
    // "call-<uuid>" may have been used as a widget name.
    for (const std::string& name : {id, "call-" + id}) EXPECT_EQ(g_quark_try_string(name.c_str()), 0u) << name;
}

TEST_F(CallScreenWindowTest, MuteAndHoldAreLitWhateverAskedForThemAndTheKeypadPlaysDigits) {
    const auto uuid = answeredCall();
    EXPECT_FALSE(lit(uuid, "mute"));

    // The app mutes through its call controller, from the controller's thread.
    controller->request(platform::CXTransaction(std::make_shared<platform::CXSetMutedCallAction>(uuid, true)), nullptr);
    ASSERT_TRUE(spinUntil([&] { return lit(uuid, "mute"); }));

    click(uuid, "mute");
    ASSERT_TRUE(spinUntil([&] { return !lit(uuid, "mute"); }));
    EXPECT_FALSE(system->call(uuid)->muted);
    // The count is 1: only the click counts as a user action, not the controller's earlier
    // request.
    EXPECT_EQ(userActions(ActionKind::setMuted), 1);

    click(uuid, "hold");
    ASSERT_TRUE(spinUntil([&] { return lit(uuid, "hold"); }));
    EXPECT_EQ(status(uuid), CallStatus::held);
    EXPECT_EQ(text(uuid, "call-status"), "On hold");

    click(uuid, "key-4");
    click(uuid, "key-hash");
    // Each key press plays one digit; "key-hash" plays "#". The label and the call system must
    // both hold "4#", from two user playDTMF actions.
    ASSERT_TRUE(spinUntil([&] { return text(uuid, "keypad-digits") == "4#"; }));
    EXPECT_EQ(system->call(uuid)->dtmfDigits, "4#");
    EXPECT_EQ(userActions(ActionKind::playDTMF), 2);
}

TEST_F(CallScreenWindowTest, ShowsTheCallSystemsRefusal) {
    const auto uuid = answeredCall();
    // With no delegate, the call system refuses. The notice is checked at once, with no spinning,
    // so the screen must show the refusal as soon as the click returns.
    provider->setDelegate({}, mainQueue);  // the app is gone

    click(uuid, "mute");
    EXPECT_EQ(text(uuid, "call-notice"), "The call's app is not running");
    EXPECT_FALSE(system->call(uuid)->muted);
}

TEST_F(CallScreenWindowTest, HidesWhenTheLastCallIsDeclinedOrEnded) {
    const auto declined = reportIncoming("Ada Lovelace", "+15550100");
    ASSERT_TRUE(spinUntil([&] { return widget(declined, "decline"); }));
    // Declining a ringing call is recorded as one user end action, and the call ends.
    click(declined, "decline");
    ASSERT_TRUE(spinUntil([&] { return !windowShown(); }));
    EXPECT_EQ(status(declined), CallStatus::ended);
    EXPECT_EQ(userActions(ActionKind::end), 1);
    // The ended call's row is removed, not just hidden.
    EXPECT_FALSE(widget(declined, "call-status"));

    // A call that the remote side ends: the app reports it.
    const auto ended = answeredCall();
    ASSERT_TRUE(windowShown());
    // The app reports a remote end. The window must hide with no user action.
    provider->reportCallEnded(ended, std::chrono::system_clock::now(), platform::CXCallEndedReason::remoteEnded);
    ASSERT_TRUE(spinUntil([&] { return !windowShown(); }));
    EXPECT_FALSE(widget(ended, "call-status"));
}

}  // namespace
