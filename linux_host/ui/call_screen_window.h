#pragma once

#include "linux_host/toolkit/toolkit.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "linux_host/gobject/gobject_ptr.h"
#include "platform/dispatch.h"
#include "platform/uuid.h"
#include "simulation/sim_call_system.h"

namespace linux_host {

// The phone's own call screen for the simulated call system: one row per
// live call with its caller, number, status and timer, Answer and Decline
// while it rings, End, Mute, Hold and a keypad during the call. Each button
// is the user's operation on the call system, the same one the automation
// interface performs. The window shows itself when a call appears and hides
// when none is left.
//
// Main thread (the thread of the default GLib main context, which is the
// thread of `mainQueue`) only, except `refresher()`'s function.
class CallScreenWindow final : public std::enable_shared_from_this<CallScreenWindow> {
public:
    // Needs GTK initialised.
    static std::shared_ptr<CallScreenWindow> make(std::shared_ptr<simulation::SimCallSystem> system,
                                                  std::shared_ptr<platform::DispatchQueue> mainQueue);
    ~CallScreenWindow();
    CallScreenWindow(const CallScreenWindow&) = delete;
    CallScreenWindow& operator=(const CallScreenWindow&) = delete;

    // Brings the window in line with the call system's state now.
    void refresh();

    // A function that any thread may call, as often as it likes, to have the
    // window refreshed on the main thread; calls that come while a refresh is
    // pending share it. It never keeps the window alive.
    std::function<void()> refresher();

    // Makes this window the call system's observer. The call system has room
    // for one observer: `alsoNotify`, when given, is called after each change
    // too, on the thread that made it.
    void followCallSystem(std::function<void()> alsoNotify = {});

    GtkWindow* gtkWindow() const { return window.get(); }
    // The row that shows `call`, while it does.
    GtkWidget* rowOf(const platform::UUID& call) const;

private:
    struct Row;
    struct PendingRefresh;

    CallScreenWindow(std::shared_ptr<simulation::SimCallSystem> system,
                     std::shared_ptr<platform::DispatchQueue> mainQueue);
    void build();
    Row& rowFor(const simulation::SimCall& call);
    void updateRow(Row& row, const simulation::SimCall& call);
    void updateTimers();
    void setTimerRunning(bool running);
    void act(Row& row, const std::function<simulation::ScreenRefusal()>& operation);

    const std::shared_ptr<simulation::SimCallSystem> system;
    const std::shared_ptr<platform::DispatchQueue> mainQueue;
    std::shared_ptr<PendingRefresh> pending;
    // GTK owns toplevel windows; this reference keeps the object for us.
    GObjectPtr<GtkWindow> window;
    GtkBox* callList = nullptr;
    std::map<platform::UUID, std::unique_ptr<Row>> rows;
    guint timerSource = 0;
};

}  // namespace linux_host
