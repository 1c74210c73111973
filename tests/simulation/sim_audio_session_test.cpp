/*
 * Tests the simulated audio session: its starting state, the values each setter keeps, the log of
 * every call, one-shot injected faults and the change hook. Each setter returns an optional error
 * that is empty on success, and each call appends an AudioSessionCall holding the step, category,
 * mode, a numeric field, the input uid and a failed flag. failNext arms one failure for one step.
 * A parameterised suite runs the same fault check over all four steps and expects each failure to
 * leave the state unchanged and to be used up by a single call.
 */
#include "simulation/sim_audio_session.h"

#include <gtest/gtest.h>

#include <ostream>

namespace test_support {
namespace {

using simulation::AudioSessionCall;
using simulation::AudioStep;
using simulation::SimAudioSession;

TEST(SimAudioSession, StartsAsThePhonesDefaultSession) {
    SimAudioSession session;
    // These are the values a session has before any app configures it.
    EXPECT_EQ(session.category(), "AVAudioSessionCategorySoloAmbient");
    EXPECT_EQ(session.mode(), "AVAudioSessionModeDefault");
    EXPECT_EQ(session.categoryOptions(), 0u);
    EXPECT_FALSE(session.preferredInput());
    EXPECT_FALSE(session.state().active);
    EXPECT_FALSE(session.systemActive());
    EXPECT_TRUE(session.calls().empty());
}

TEST(SimAudioSession, KeepsWhatWasSetAndLogsEveryCall) {
    SimAudioSession session;
    // The options value 32 is passed as a raw number and is expected back unchanged from
    // categoryOptions.
    EXPECT_FALSE(session.setCategory(platform::AVAudioSessionCategoryPlayAndRecord,
                                     platform::AVAudioSessionModeVoiceChat, 32));
    EXPECT_FALSE(session.setPreferredInput(std::nullopt));
    EXPECT_FALSE(session.setActive(true, 0));

    EXPECT_EQ(session.category(), "AVAudioSessionCategoryPlayAndRecord");
    EXPECT_EQ(session.mode(), "AVAudioSessionModeVoiceChat");
    EXPECT_EQ(session.categoryOptions(), 32u);
    EXPECT_TRUE(session.state().active);
    // Log entries for steps other than category leave both strings empty, and the activate entry
    // puts its 0 argument in the numeric field, as deactivate does with 1 below.
    EXPECT_EQ(session.calls(), (std::vector<AudioSessionCall>{
                                   {AudioStep::category, "AVAudioSessionCategoryPlayAndRecord",
                                    "AVAudioSessionModeVoiceChat", 32, std::nullopt, false},
                                   {AudioStep::preferredInput, "", "", 0, std::nullopt, false},
                                   {AudioStep::activate, "", "", 0, std::nullopt, false},
                               }));

    EXPECT_FALSE(session.setPreferredInput(platform::AVAudioSessionPortDescription{"MicrophoneBuiltIn", "iPhone", "mic"}));
    EXPECT_EQ(session.preferredInput()->uid, "mic");
    EXPECT_EQ(session.calls().back().inputUid, "mic");
    EXPECT_FALSE(session.setActive(false, 1));
    EXPECT_FALSE(session.state().active);
    EXPECT_EQ(session.calls().back(), (AudioSessionCall{AudioStep::deactivate, "", "", 1, std::nullopt, false}));
}

// name labels the generated test and its printed parameter; call runs one setter and returns its
// error.
struct FaultCase {
    const char* name;
    AudioStep step;
    std::function<std::optional<platform::Error>(SimAudioSession&)> call;
};

// gtest calls PrintTo to show the parameter in failure messages instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class AudioFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AudioFaults, FailNextFailsThatStepOnceAndChangesNothing) {
    const FaultCase& c = GetParam();
    SimAudioSession session;
    EXPECT_FALSE(session.setActive(true, 0));  // so a failed deactivation shows
    const auto before = session.state();
    session.failNext(c.step, "Session is busy");

    const auto error = c.call(session);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "Session is busy");
    EXPECT_EQ(error->domain, "NSOSStatusErrorDomain");
    const auto after = session.state();
    EXPECT_EQ(after.category, before.category);
    EXPECT_EQ(after.mode, before.mode);
    EXPECT_EQ(after.options, before.options);
    EXPECT_EQ(after.active, before.active);
    // No case set a preferred input before the fault, so it must still be unset, including after
    // the failing PreferredInput call.
    EXPECT_FALSE(after.preferredInput);
    EXPECT_TRUE(session.calls().back().failed);
    EXPECT_EQ(session.calls().back().step, c.step);

    // The same call made again succeeds and is logged as not failed, which shows the armed fault
    // was used up.
    EXPECT_FALSE(c.call(session));
    EXPECT_FALSE(session.calls().back().failed);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AudioFaults,
    ::testing::Values(
        FaultCase{"Category", AudioStep::category,
                  [](SimAudioSession& s) { return s.setCategory("AVAudioSessionCategoryPlayAndRecord", "m", 32); }},
        FaultCase{"PreferredInput", AudioStep::preferredInput,
                  [](SimAudioSession& s) {
                      return s.setPreferredInput(platform::AVAudioSessionPortDescription{"t", "n", "u"});
                  }},
        FaultCase{"Activate", AudioStep::activate, [](SimAudioSession& s) { return s.setActive(true, 0); }},
        FaultCase{"Deactivate", AudioStep::deactivate, [](SimAudioSession& s) { return s.setActive(false, 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimAudioSession, FaultForOneStepLeavesTheOthersAlone) {
    SimAudioSession session;
    session.failNext(AudioStep::activate, "no");
    // The category call and the deactivation leave the activate fault armed, so it fires on the
    // first activation.
    EXPECT_FALSE(session.setCategory("c", "m", 0));
    EXPECT_FALSE(session.setActive(false, 0));
    EXPECT_TRUE(session.setActive(true, 0));
}

TEST(SimAudioSession, ChangeHookRunsAfterEverySetterIncludingFailures) {
    SimAudioSession session;
    int changes = 0;
    session.setChangeHook([&] {
        ++changes;
        EXPECT_FALSE(session.calls().empty());  // the hook runs unlocked, after logging
    });
    session.setCategory("c", "m", 0);
    session.failNext(AudioStep::activate, "no");
    session.setActive(true, 0);
    session.setSystemActive(true);
    // The hook ran for setCategory and for the failed setActive; the count of two shows
    // setSystemActive does not run it.
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace test_support
