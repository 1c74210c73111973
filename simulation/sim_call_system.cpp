/*
 * Runs the simulated call service: providers report calls, controllers request transactions, and
 * call-screen operations arrive through userAction. Requests and screen operations are checked
 * under the mutex, logged as ActionRecords and handed to the owning provider through dispatch. The
 * call changes only when the action completes: actionCompleted applies it to the registry or
 * pendingStarts and hands the audio session over. An outgoing call waits in pendingStarts from
 * acceptance until its start is fulfilled. The observer always runs after the lock is released.
 */
#include "simulation/sim_call_system.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "platform/timeline.h"
#include "simulation/sim_call_controller.h"
#include "simulation/sim_errors.h"
#include "simulation/sim_provider.h"

namespace simulation {
namespace {

// How the system took a report or request, as the timeline says it.
constexpr std::string_view accepted = "accepted";
constexpr std::string_view ignored = "ignored";

// An error reads as "failed: " plus its description; no error reads as accepted.
std::string outcomeText(const std::optional<platform::Error>& error) {
    return error ? "failed: " + error->localizedDescription : std::string(accepted);
}

// What the system reads from an action before handing it over; nothing for an
// action type the call service does not know.
std::optional<ActionRecord> describe(const platform::CXAction& action) {
    using namespace platform;
    ActionRecord record;
    // Only these six action types are recognised; a start also keeps its handle, which
    // acceptLocked stores in the pending start.
    if (auto start = dynamic_cast<const CXStartCallAction*>(&action)) {
        record.kind = ActionKind::start;
        record.handle = start->handle();
    } else if (dynamic_cast<const CXAnswerCallAction*>(&action)) {
        record.kind = ActionKind::answer;
    } else if (dynamic_cast<const CXEndCallAction*>(&action)) {
        record.kind = ActionKind::end;
    } else if (auto held = dynamic_cast<const CXSetHeldCallAction*>(&action)) {
        record.kind = ActionKind::setHeld;
        record.value = held->isOnHold();
    } else if (auto muted = dynamic_cast<const CXSetMutedCallAction*>(&action)) {
        record.kind = ActionKind::setMuted;
        record.value = muted->isMuted();
    } else if (auto dtmf = dynamic_cast<const CXPlayDTMFCallAction*>(&action)) {
        record.kind = ActionKind::playDTMF;
        record.digits = dtmf->digits();
    } else {
        return std::nullopt;
    }
    // Each of the six matched types is read as a CXCallAction to take its call UUID.
    record.call = static_cast<const CXCallAction&>(action).callUUID();
    return record;
}

}  // namespace

SimCallSystem::SimCallSystem(std::shared_ptr<SimAudioSession> audio) : audio(std::move(audio)) {}

std::shared_ptr<SimCallSystem> SimCallSystem::make(std::shared_ptr<SimAudioSession> audio) {
    // The constructor is private, so make uses new rather than make_shared. The hook holds only a
    // weak pointer, so the audio session the system owns does not keep the system alive.
    std::shared_ptr<SimCallSystem> system(new SimCallSystem(std::move(audio)));
    system->audio->setChangeHook([weak = std::weak_ptr<SimCallSystem>(system)] {
        if (auto live = weak.lock()) live->notifyObserver();
    });
    return system;
}

std::shared_ptr<platform::CXProvider> SimCallSystem::makeProvider(const platform::CXProviderConfiguration& configuration) {
    platform::MutexLock lock(mutex);
    // Ordinals count up from 1, so 0 in owner or audioProvider never names a provider, and a
    // higher ordinal is a newer provider.
    auto provider = std::make_shared<SimProvider>(shared_from_this(), configuration, ++lastOrdinal);
    // Held weakly: a provider the app releases drops out of providerLocked and providers() instead
    // of being kept alive here.
    providerByOrdinal[provider->ordinal()] = provider;
    return provider;
}

std::shared_ptr<platform::CXCallController> SimCallSystem::makeCallController() {
    // Each controller gets its own serial queue, on which its request completions are posted.
    return std::make_shared<SimCallController>(shared_from_this(),
                                               platform::services().queues->makeSerialQueue("call-controller"));
}

// The queue is made outside the lock and installed only if none was installed meanwhile. Of two
// racing callers, one's new queue is dropped, and both return the installed one.
std::shared_ptr<platform::DispatchQueue> SimCallSystem::reportQueue() {
    {
        platform::MutexLock lock(mutex);
        if (reportQueue_) return reportQueue_;
    }
    auto made = platform::services().queues->makeSerialQueue("call-service");
    platform::MutexLock lock(mutex);
    if (!reportQueue_) reportQueue_ = std::move(made);
    return reportQueue_;
}

// --- Reports -----------------------------------------------------------------

void SimCallSystem::recordReport(std::string_view report, const platform::UUID& uuid, std::string_view outcome) {
    platform::recordOnTimeline(
        platform::timelinekind::systemReport,
        [&] { return platform::JsonValue{{"report", std::string(report)}, {"outcome", std::string(outcome)}}; }, uuid);
}

void SimCallSystem::reportNewIncomingCall(SimProvider& provider, const platform::UUID& uuid,
                                          const platform::CXCallUpdate& update, platform::CXErrorCompletion completion) {
    std::optional<platform::Error> error;
    {
        platform::MutexLock lock(mutex);
        // A pending fault wins over every other check and is consumed by this one report, whatever
        // its UUID.
        if (incomingReportFault) {
            error = platform::Error{CXErrorDomainIncomingCall, static_cast<long>(IncomingCallError::unknown),
                                    std::move(*incomingReportFault)};
            incomingReportFault.reset();
        } else if (registry.find(uuid) || pendingStarts.count(uuid)) {
            error = incomingCallError(IncomingCallError::callUUIDAlreadyExists);
        } else {
            SimCall call;
            call.uuid = uuid;
            call.direction = CallDirection::incoming;
            call.progress = CallStatus::ringing;
            call.provider = provider.ordinal();
            // The reported update is merged on top of these defaults.
            call.merge(update);
            registry.add(std::move(call));
        }
    }
    recordReport("reportNewIncomingCall", uuid, outcomeText(error));
    // The observer hears only of an added call; a refused report changes nothing.
    if (!error) notifyObserver();
    // The completion is posted in every case, error or not, on the report queue.
    reportQueue()->async([completion = std::move(completion), error] {
        if (completion) completion(error);
    });
}

void SimCallSystem::reportCall(SimProvider& provider, const platform::UUID& uuid, const platform::CXCallUpdate& update) {
    {
        platform::MutexLock lock(mutex);
        SimCall* call = registry.find(uuid);
        // A UUID the registry lacks may belong to an outgoing start still being performed. Its
        // updates are kept and merged, in order, when the start is fulfilled; updates from any
        // other provider are ignored.
        if (!call) {
            const auto pending = pendingStarts.find(uuid);
            const bool kept = pending != pendingStarts.end() && pending->second.provider == provider.ordinal();
            if (kept) pending->second.updates.push_back(update);
            recordReport("reportCall", uuid, kept ? "kept for the call being started" : ignored);
            return;
        }
        // Only the owning provider may update a call.
        const bool taken = call->provider == provider.ordinal();
        recordReport("reportCall", uuid, taken ? accepted : ignored);
        if (!taken) return;
        call->merge(update);
    }
    notifyObserver();
}

void SimCallSystem::reportOutgoingProgress(SimProvider& provider, const platform::UUID& uuid, CallStatus reached) {
    {
        platform::MutexLock lock(mutex);
        SimCall* call = registry.find(uuid);
        // Any reached value other than connecting is recorded under the connected report's name.
        const char* report = reached == CallStatus::connecting ? "reportOutgoingCallStartedConnecting"
                                                               : "reportOutgoingCallConnected";
        if (!call || call->provider != provider.ordinal() || call->direction != CallDirection::outgoing) {
            recordReport(report, uuid, ignored);
            return;
        }
        // Only forward moves count: dialing to connecting, or dialing or connecting to connected,
        // so a connected report may skip connecting. A connecting report on a connected call is
        // ignored.
        const bool forward = (reached == CallStatus::connecting && call->progress == CallStatus::dialing) ||
                             (reached == CallStatus::connected &&
                              (call->progress == CallStatus::dialing || call->progress == CallStatus::connecting));
        recordReport(report, uuid, forward ? accepted : ignored);
        if (!forward) return;
        call->progress = reached;
    }
    notifyObserver();
}

void SimCallSystem::reportCallEnded(SimProvider& provider, const platform::UUID& uuid,
                                    platform::CXCallEndedReason reason) {
    {
        platform::MutexLock lock(mutex);
        SimCall* call = registry.find(uuid);
        // An unowned or already ended call is ignored, so a second end report changes nothing.
        const bool live = call && call->provider == provider.ordinal() && call->isLive();
        recordReport("reportCallEnded", uuid, live ? accepted : ignored);
        if (!live) return;
        call->progress = CallStatus::ended;
        call->endedReason = reason;
        // The audio session is taken back only when no call of any provider is live; the provider
        // told is the one that reported.
        handOverLocked(deactivateIfIdleLocked(provider.ordinal()));
    }
    notifyObserver();
}

// --- Requests ----------------------------------------------------------------

// Under the lock, so that the timeline has requests in the order they were taken.
void SimCallSystem::recordRequest(const platform::CXTransaction& transaction,
                                  const std::optional<platform::Error>& error) {
    // The timeline entry is tagged with the first call action's UUID, or with none if no action is
    // a call action.
    std::optional<platform::UUID> call;
    for (const auto& action : transaction.actions()) {
        const auto* callAction = dynamic_cast<const platform::CXCallAction*>(action.get());
        if (callAction) {
            call = callAction->callUUID();
            break;
        }
    }
    platform::recordOnTimeline(
        platform::timelinekind::systemRequest,
        [&] {
            platform::JsonValue names = platform::JsonValue::array();
            // A null action is named "none", so the list keeps one entry per action.
            for (const auto& action : transaction.actions()) names.push_back(action ? actionTypeName(*action) : "none");
            return platform::JsonValue{{"request", names}, {"outcome", outcomeText(error)}};
        },
        call);
}

void SimCallSystem::request(const platform::CXTransaction& transaction, platform::CXErrorCompletion completion,
                            std::shared_ptr<platform::DispatchQueue> completionQueue) {
    std::vector<Dispatch> accepted;
    std::optional<platform::Error> error;
    {
        platform::MutexLock lock(mutex);
        // Accepting and recording share one lock, so timeline order matches the order in which
        // transactions were taken.
        error = acceptLocked(transaction, accepted);
        recordRequest(transaction, error);
    }
    // Accepted actions are handed to providers in transaction order, after the lock is released.
    for (const auto& item : accepted) dispatch(item);
    // The completion is posted whether the transaction was refused or accepted, after any accepted
    // actions were dispatched.
    completionQueue->async([completion = std::move(completion), error] {
        if (completion) completion(error);
    });
}

std::optional<platform::Error> SimCallSystem::acceptLocked(const platform::CXTransaction& transaction,
                                                           std::vector<Dispatch>& accepted) {
    // A pending fault refuses this whole request, whatever it holds, and is consumed by it.
    if (requestFault) {
        platform::Error fault{CXErrorDomainRequestTransaction, static_cast<long>(RequestTransactionError::unknown),
                              std::move(*requestFault)};
        requestFault.reset();
        return fault;
    }
    if (transaction.actions().empty()) return requestError(RequestTransactionError::emptyTransaction);

    // Every action is checked first, and the results are kept in checked and records. State
    // changes only in the second loop, so a transaction refused on its third action leaves no
    // pending start or log record from the first two.
    std::vector<Dispatch> checked;
    std::vector<ActionRecord> records;
    std::set<platform::UUID> startedHere;
    for (const auto& action : transaction.actions()) {
        auto record = action ? describe(*action) : std::nullopt;
        if (!record) return requestError(RequestTransactionError::invalidAction);
        std::shared_ptr<SimProvider> provider;
        if (record->kind == ActionKind::start) {
            // The duplicate check covers the registry, starts still being performed, and starts
            // earlier in this same transaction.
            if (registry.find(record->call) || pendingStarts.count(record->call) || startedHere.count(record->call))
                return requestError(RequestTransactionError::callUUIDAlreadyExists);
            // A start names no provider; it goes to the newest provider that still has a delegate.
            provider = newestDelegatedProviderLocked();
            if (!provider) return requestError(RequestTransactionError::unknownCallProvider);
            // A limit of zero or less means no limit. Otherwise the check counts the provider's
            // live calls, its pending starts and the starts earlier in this transaction. With
            // limit 2 and one live call, a first start counts 1+0+0=1 and passes; a second counts
            // 1+0+1=2 and is refused.
            const int limit = provider->configuration().maximumCallGroups;
            if (limit > 0 && registry.liveCountOf(provider->ordinal()) + pendingStartsOf(provider->ordinal()) +
                                     startedHere.size() >=
                                 static_cast<std::size_t>(limit))
                return requestError(RequestTransactionError::maximumCallGroupsReached);
            startedHere.insert(record->call);
        } else {
            const SimCall* call = registry.find(record->call);
            const auto pending = pendingStarts.find(record->call);
            int owner = 0;
            // The owner comes from a live call or, failing that, from a start accepted earlier but
            // not yet performed. An ended call, or a start earlier in this same transaction,
            // counts as unknown here.
            if (call && call->isLive()) {
                owner = call->provider;
            } else if (pending != pendingStarts.end()) {
                owner = pending->second.provider;
            } else {
                return requestError(RequestTransactionError::unknownCallUUID);
            }
            // An answer needs a ringing incoming call in the registry; a pending start cannot be
            // answered.
            if (record->kind == ActionKind::answer &&
                !(call && call->direction == CallDirection::incoming && call->progress == CallStatus::ringing))
                return requestError(RequestTransactionError::invalidAction);
            provider = providerLocked(owner);
            if (!provider || !provider->hasDelegate()) return requestError(RequestTransactionError::unknownCallProvider);
        }
        record->origin = ActionOrigin::request;
        record->provider = provider->ordinal();
        // The log index 0 is replaced in the second loop, once the record has its number.
        checked.push_back({action, provider, 0});
        records.push_back(std::move(*record));
    }

    for (std::size_t i = 0; i < checked.size(); ++i) {
        if (records[i].kind == ActionKind::start)
            pendingStarts[records[i].call] = {records[i].provider, *records[i].handle, {}};
        checked[i].logIndex = appendToLogLocked(std::move(records[i]));
        accepted.push_back(std::move(checked[i]));
    }
    return std::nullopt;
}

void SimCallSystem::dispatch(const Dispatch& item) {
    // The completion observer holds a weak pointer, so a completion arriving after the system is
    // gone changes nothing. The log index ties the completion to its record.
    item.action->setCompletionObserver([weak = weak_from_this(), index = item.logIndex](bool fulfilled) {
        if (auto live = weak.lock()) live->actionCompleted(index, fulfilled);
    });
    // The observer is set before perform, so a completion inside perform is still seen.
    item.provider->perform(item.action);
}

// --- Effects of completed actions ----------------------------------------------

void SimCallSystem::actionCompleted(std::size_t logIndex, bool fulfilled) {
    {
        platform::MutexLock lock(mutex);
        // Never trimmed while pending, so it is there.
        ActionRecord& record = log[logIndex - logBase];
        record.outcome = fulfilled ? ActionOutcome::fulfilled : ActionOutcome::failed;
        if (fulfilled) {
            handOverLocked(applyLocked(record));
        } else if (record.kind == ActionKind::start) {
            pendingStarts.erase(record.call);
        }
    }
    // Only a fulfilled action changes calls or audio, so only then is the observer told.
    if (fulfilled) notifyObserver();
}

std::optional<SimCallSystem::AudioHandOver> SimCallSystem::applyLocked(const ActionRecord& record) {
    if (record.kind == ActionKind::start) {
        const auto pending = pendingStarts.find(record.call);
        if (pending == pendingStarts.end()) return std::nullopt;  // ended or reset before it was performed
        SimCall call;
        call.uuid = record.call;
        call.direction = CallDirection::outgoing;
        call.progress = CallStatus::dialing;
        call.handle = pending->second.handle;
        call.provider = pending->second.provider;
        // Updates kept by reportCall while the start was performed are applied in the order they
        // arrived.
        for (const auto& update : pending->second.updates) call.merge(update);
        pendingStarts.erase(pending);
        registry.add(std::move(call));
        // Starting a call claims the audio session for its provider, unless the system already
        // holds it.
        return activateLocked(record.provider);
    }

    // Ending a start not yet performed just drops it; the start's later fulfilment then finds
    // nothing pending and adds no call.
    if (record.kind == ActionKind::end && pendingStarts.erase(record.call)) return std::nullopt;
    SimCall* call = registry.find(record.call);
    // An effect on an unknown or ended call is dropped, for example a mute fulfilled after the
    // call ended.
    if (!call || !call->isLive()) return std::nullopt;
    switch (record.kind) {
        case ActionKind::answer:
            call->progress = CallStatus::connected;
            return activateLocked(call->provider);
        case ActionKind::end:
            call->progress = CallStatus::ended;
            return deactivateIfIdleLocked(call->provider);
        case ActionKind::setHeld:
            // A record with no value counts as false.
            call->onHold = record.value.value_or(false);
            break;
        case ActionKind::setMuted:
            call->muted = record.value.value_or(false);
            break;
        case ActionKind::playDTMF:
            // Tones accumulate, so two actions of "1" and "2#" leave "12#".
            call->dtmfDigits += record.digits;
            break;
        case ActionKind::start:
            break;
    }
    return std::nullopt;
}

std::optional<SimCallSystem::AudioHandOver> SimCallSystem::activateLocked(int provider) {
    // While the system already holds the session, no one is told and audioProvider keeps the
    // earlier provider.
    if (audio->systemActive()) return std::nullopt;
    audio->setSystemActive(true);
    // Remembered so that reset knows whom to take the session back from.
    audioProvider = provider;
    return AudioHandOver{providerLocked(provider), true};
}

std::optional<SimCallSystem::AudioHandOver> SimCallSystem::deactivateIfIdleLocked(int provider) {
    // Any live call of any provider keeps the session active.
    if (registry.liveCount() > 0 || !audio->systemActive()) return std::nullopt;
    audio->setSystemActive(false);
    return AudioHandOver{providerLocked(provider), false};
}

// Posted with the lock held, so that a delegate learns of activations and
// deactivations in the order the system made them; posting calls nothing back.
void SimCallSystem::handOverLocked(const std::optional<AudioHandOver>& change) {
    // The change is dropped if nothing changed or the provider has been released.
    if (!change || !change->provider) return;
    if (change->activated) {
        change->provider->didActivateAudioSession(audio);
    } else {
        change->provider->didDeactivateAudioSession(audio);
    }
}

// --- Providers, faults, inspection ---------------------------------------------

std::shared_ptr<SimProvider> SimCallSystem::providerLocked(int ordinal) const {
    const auto found = providerByOrdinal.find(ordinal);
    // Null for an unknown ordinal or for a provider that has been released.
    return found == providerByOrdinal.end() ? nullptr : found->second.lock();
}

std::shared_ptr<SimProvider> SimCallSystem::newestDelegatedProviderLocked() const {
    // The map is ordered by ascending ordinal, so walking it backwards meets the newest provider
    // first; providers that are gone or have no delegate are skipped.
    for (auto it = providerByOrdinal.rbegin(); it != providerByOrdinal.rend(); ++it) {
        auto provider = it->second.lock();
        if (provider && provider->hasDelegate()) return provider;
    }
    return nullptr;
}

std::size_t SimCallSystem::pendingStartsOf(int provider) const {
    std::size_t count = 0;
    // Counts only starts accepted but not yet completed for this provider.
    for (const auto& [uuid, pending] : pendingStarts) count += pending.provider == provider ? 1 : 0;
    return count;
}

void SimCallSystem::failNextRequest(std::string description) {
    platform::MutexLock lock(mutex);
    // This fault replaces any earlier one not yet consumed.
    requestFault = std::move(description);
}

void SimCallSystem::failNextIncomingReport(std::string description) {
    platform::MutexLock lock(mutex);
    incomingReportFault = std::move(description);
}

SimCallSystemState SimCallSystem::state() const {
    platform::MutexLock lock(mutex);
    // Copies of the calls and the audio state, taken under one lock so they agree.
    return {registry.all(), audio->state()};
}

std::optional<SimCall> SimCallSystem::call(const platform::UUID& uuid) const {
    platform::MutexLock lock(mutex);
    const SimCall* found = registry.find(uuid);
    return found ? std::optional<SimCall>(*found) : std::nullopt;
}

std::size_t SimCallSystem::appendToLogLocked(ActionRecord record) {
    // Numbers grow with every append and are never reused. The deque's front has number logBase,
    // so number n sits at log[n - logBase].
    const std::size_t number = logBase + log.size();
    log.push_back(std::move(record));
    // Trimming stops at the first pending record, which keeps it and every later one. With
    // keptHistory 2 and numbers 4 (done), 5 (pending), 6 and 7, only 4 is dropped, and logBase
    // becomes 5.
    while (log.size() > keptHistory && log.front().outcome != ActionOutcome::pending) {
        log.pop_front();
        ++logBase;
    }
    return number;
}

std::vector<ActionRecord> SimCallSystem::actionLog() const {
    platform::MutexLock lock(mutex);
    // A copy of every kept record, pending ones included.
    return {log.begin(), log.end()};
}

std::vector<std::shared_ptr<SimProvider>> SimCallSystem::providers() const {
    platform::MutexLock lock(mutex);
    std::vector<std::shared_ptr<SimProvider>> alive;
    // Ascending ordinals give oldest first; released providers are skipped.
    for (const auto& [ordinal, weak] : providerByOrdinal) {
        if (auto provider = weak.lock()) alive.push_back(std::move(provider));
    }
    return alive;
}

void SimCallSystem::setObserver(std::function<void()> newObserver) {
    platform::MutexLock lock(mutex);
    observer = std::move(newObserver);
}

void SimCallSystem::notifyObserver() {
    // The observer is copied under the lock and called after its release, so a concurrent
    // setObserver cannot replace the function while it runs.
    std::function<void()> current;
    {
        platform::MutexLock lock(mutex);
        current = observer;
    }
    if (current) current();
}

}  // namespace simulation
