/*
 * Builds and keeps current a GTK window listing each live simulated call with its controls. The
 * call system's observer calls a refresher, which folds any number of change notices from any
 * thread into one idle callback on the main loop; that callback runs refresh, which reads the call
 * system's state, creates or updates one Row per live call and removes the rows of calls no longer
 * live. Each Row's buttons act on the call system through act, which shows any refusal in the
 * row's notice. A one-second GLib timeout runs while any row has a connected time, updating the
 * timers.
 */
#include "linux_host/ui/call_screen_window.h"

#include <atomic>
#include <optional>
#include <set>
#include <utility>

#include "linux_host/ui/call_presentation.h"
#include "platform/queue_check.h"

namespace linux_host {
namespace {

// Rules match the CSS classes that addLabel, addButton and rowFor add; the lit class is the one
// setLit toggles on Mute and Hold.
constexpr const char* styleSheet = R"css(
.call-screen { padding: 16px; background: #101418; }
.call { padding: 16px; border-radius: 14px; background: #1c232b; }
.call label { color: #f2f5f7; }
.call .caller-name { font-size: 20pt; font-weight: bold; }
.call .caller-number, .call .call-status, .call .call-timer { color: #a9b4bf; }
.call .call-notice { color: #f0b429; }
.call .keypad-digits { font-family: monospace; font-size: 14pt; }
.call button {
  min-height: 36px; border-radius: 18px; padding: 0 16px;
  background: #2b3540; background-image: none; border: none; box-shadow: none; color: #f2f5f7;
}
.call button label { color: inherit; }
.call button:hover { background: #36424f; }
.call button:disabled { opacity: 0.4; }
.call button.answer { background: #1f9d55; }
.call button.decline, .call button.end { background: #d64545; }
.call button.lit { background: #f2f5f7; color: #101418; }
.call .keypad button { min-width: 56px; border-radius: 10px; font-size: 14pt; }
)css";

// Once per display: every call screen window shares the style sheet.
void installStyleSheet() {
    // Stays false when adding fails, so the next window built tries again.
    static bool installed = false;
    if (!installed) installed = toolkit::addStyleSheet(styleSheet);
}

// The name doubles as the CSS class the style sheet matches; the label starts empty and
// left-aligned.
GtkLabel* addLabel(GtkBox* box, const char* name) {
    GtkWidget* label = gtk_label_new("");
    gtk_widget_set_name(label, name);
    toolkit::addCssClass(label, name);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    toolkit::appendToBox(box, label);
    return GTK_LABEL(label);
}

// Buttons in one box each expand horizontally, so they share its width.
GtkWidget* addButton(GtkBox* box, const char* name, const char* text) {
    GtkWidget* button = gtk_button_new_with_label(text);
    gtk_widget_set_name(button, name);
    toolkit::addCssClass(button, name);
    gtk_widget_set_hexpand(button, TRUE);
    toolkit::appendToBox(box, button);
    return button;
}

// Lit buttons say so to assistive technology too.
void setLit(GtkWidget* button, bool lit) {
    if (lit) {
        toolkit::addCssClass(button, "lit");
    } else {
        toolkit::removeCssClass(button, "lit");
    }
    toolkit::announcePressed(button, lit);
}

// Compares first, so an unchanged label is not reset on every refresh or timer tick. An empty text
// hides the label: that is how the number, notice, digits and timer disappear.
void setText(GtkLabel* label, const std::string& text) {
    if (text != gtk_label_get_text(label)) gtk_label_set_text(label, text.c_str());
    gtk_widget_set_visible(GTK_WIDGET(label), !text.empty());
}

struct Key {
    const char* digit;
    const char* name;
};
// In reading order: indexes 0 to 11 fill three columns, so *, 0 and # form the fourth row.
constexpr Key keys[] = {
    {"1", "key-1"}, {"2", "key-2"}, {"3", "key-3"},    {"4", "key-4"}, {"5", "key-5"},    {"6", "key-6"},
    {"7", "key-7"}, {"8", "key-8"}, {"9", "key-9"},    {"*", "key-star"}, {"0", "key-0"}, {"#", "key-hash"},
};

}  // namespace

// Shared by the window and each queued idle callback. It points at the window weakly, so a pending
// refresh never keeps it alive; `queued` is set by the first request and cleared when the callback
// runs, so requests in between add no callback.
struct CallScreenWindow::PendingRefresh {
    std::weak_ptr<CallScreenWindow> window;
    std::atomic<bool> queued{false};
};

// One call's widgets. Its address is the user data of its buttons' click handlers; being held by
// unique_ptr, it never moves as `rows` changes.
struct CallScreenWindow::Row {
    CallScreenWindow* owner = nullptr;
    platform::UUID uuid;
    GtkWidget* box = nullptr;
    GtkLabel* title = nullptr;
    GtkLabel* number = nullptr;
    GtkLabel* status = nullptr;
    GtkLabel* timer = nullptr;
    GtkLabel* notice = nullptr;
    GtkLabel* digits = nullptr;
    GtkWidget* ringingControls = nullptr;
    GtkWidget* callControls = nullptr;
    GtkWidget* mute = nullptr;
    GtkWidget* hold = nullptr;
    GtkWidget* keypad = nullptr;
    // Set once, when the call is first seen connected, and never cleared, so the timer keeps
    // counting through hold.
    std::optional<gint64> connectedSince;  // monotonic microseconds
};

CallScreenWindow::CallScreenWindow(std::shared_ptr<simulation::SimCallSystem> system,
                                   std::shared_ptr<platform::DispatchQueue> mainQueue)
    : system(std::move(system)), mainQueue(std::move(mainQueue)), pending(std::make_shared<PendingRefresh>()) {}

std::shared_ptr<CallScreenWindow> CallScreenWindow::make(std::shared_ptr<simulation::SimCallSystem> system,
                                                         std::shared_ptr<platform::DispatchQueue> mainQueue) {
    // The constructor is private and make is the way in: the weak pointer in `pending` needs the
    // shared_ptr to exist, and build must run before refresh, which fills callList.
    std::shared_ptr<CallScreenWindow> screen(new CallScreenWindow(std::move(system), std::move(mainQueue)));
    screen->pending->window = screen;
    screen->build();
    screen->refresh();
    return screen;
}

CallScreenWindow::~CallScreenWindow() {
    // The timeout's user data is this raw pointer, so its source has to go before the object does.
    if (timerSource) g_source_remove(timerSource);
    // The rows' buttons point at the rows: the widgets go first.
    toolkit::destroyWindow(window.get());
}

void CallScreenWindow::build() {
    installStyleSheet();
    window = GObjectPtr<GtkWindow>::retain(toolkit::newWindow());
    gtk_widget_set_name(GTK_WIDGET(window.get()), "call-screen");
    gtk_window_set_title(window.get(), "Phone");
    gtk_window_set_default_size(window.get(), 340, 560);
    // Closing only puts the screen away; the calls go on.
    toolkit::hideOnClose(window.get());

    GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    toolkit::addCssClass(list, "call-screen");
    GtkScrolledWindow* scroller = toolkit::newScrolledWindow(list);
    gtk_scrolled_window_set_policy(scroller, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    toolkit::setWindowChild(window.get(), GTK_WIDGET(scroller));
    // Rows are appended here by rowFor and removed by refresh.
    callList = GTK_BOX(list);
}

std::function<void()> CallScreenWindow::refresher() {
    return [pending = pending] {
        // exchange returns the earlier flag: true means a callback is already queued and will see
        // this change too.
        if (pending->queued.exchange(true)) return;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                // The idle source owns a heap copy of the shared_ptr, freed by the destroy notify
                // when the source is removed; it keeps PendingRefresh alive even after the window
                // is gone.
                const auto& waiting = *static_cast<std::shared_ptr<PendingRefresh>*>(data);
                // Cleared first: a change made while refreshing queues another refresh.
                waiting->queued = false;
                // lock fails once the window is destroyed, and the callback then does nothing.
                if (auto screen = waiting->window.lock()) screen->refresh();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<PendingRefresh>(pending),
            [](gpointer data) { delete static_cast<std::shared_ptr<PendingRefresh>*>(data); });
    };
}

void CallScreenWindow::followCallSystem(std::function<void()> alsoNotify) {
    system->setObserver([refresh = refresher(), alsoNotify = std::move(alsoNotify)] {
        refresh();
        if (alsoNotify) alsoNotify();
    });
}

void CallScreenWindow::refresh() {
    // Called at start-up and from GLib's idle sources, neither a queue item.
    SOFTPHONE_DCHECK_ON_QUEUE_THREAD(mainQueue);
    // Works on the state as returned now; a change after this queues another refresh.
    const auto state = system->state();
    std::set<platform::UUID> live;
    bool appeared = false;
    for (const auto& call : state.calls) {
        // Calls that are not live get no row; the loop below drops the row of one that ended.
        if (!call.isLive()) continue;
        live.insert(call.uuid);
        // Checked before rowFor, which adds the entry; only a new call brings the window forward.
        appeared = appeared || !rows.count(call.uuid);
        updateRow(rowFor(call), call);
    }
    // erase returns the next iterator, keeping the walk valid; the box leaves the list before its
    // Row is freed.
    for (auto it = rows.begin(); it != rows.end();) {
        if (live.count(it->first)) {
            ++it;
            continue;
        }
        toolkit::removeFromBox(callList, it->second->box);
        it = rows.erase(it);
    }

    updateTimers();
    // Updates to calls already shown never call present, so they do not raise the window again.
    if (rows.empty()) {
        gtk_widget_set_visible(GTK_WIDGET(window.get()), FALSE);
    } else if (appeared) {
        gtk_window_present(window.get());
    }
}

GtkWidget* CallScreenWindow::rowOf(const platform::UUID& call) const {
    const auto it = rows.find(call);
    return it == rows.end() ? nullptr : it->second->box;
}

CallScreenWindow::Row& CallScreenWindow::rowFor(const simulation::SimCall& call) {
    // operator[] creates an empty slot for a new uuid, filled below; a slot already filled returns
    // its row unchanged.
    auto& slot = rows[call.uuid];
    if (slot) return *slot;
    slot = std::make_unique<Row>();
    Row& row = *slot;
    row.owner = this;
    row.uuid = call.uuid;

    GtkBox* box = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6));
    row.box = GTK_WIDGET(box);
    // Found through `rows`, never by a name: GTK keeps every widget name
    // interned for the life of the program, and a call's would be new each time.
    toolkit::addCssClass(row.box, "call");
    row.title = addLabel(box, "caller-name");
    row.number = addLabel(box, "caller-number");
    GtkBox* statusLine = GTK_BOX(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12));
    toolkit::appendToBox(box, GTK_WIDGET(statusLine));
    row.status = addLabel(statusLine, "call-status");
    row.timer = addLabel(statusLine, "call-timer");
    row.notice = addLabel(box, "call-notice");
    toolkit::setLabelWrap(row.notice, true);

    // The handlers are captureless lambdas, converted to plain function pointers; the Row arrives
    // as the signal's user data.
    auto connect = [&row](GtkWidget* button, void (*handler)(GtkButton*, Row*)) {
        g_signal_connect(button, "clicked", G_CALLBACK(handler), &row);
    };

    GtkBox* ringing = GTK_BOX(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12));
    row.ringingControls = GTK_WIDGET(ringing);
    toolkit::appendToBox(box, row.ringingControls);
    connect(addButton(ringing, "decline", "Decline"), [](GtkButton*, Row* r) {
        r->owner->act(*r, [r] { return r->owner->system->end(r->uuid); });
    });
    connect(addButton(ringing, "answer", "Answer"), [](GtkButton*, Row* r) {
        r->owner->act(*r, [r] { return r->owner->system->answer(r->uuid); });
    });

    GtkBox* controls = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 8));
    row.callControls = GTK_WIDGET(controls);
    toolkit::appendToBox(box, row.callControls);
    GtkBox* toggles = GTK_BOX(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12));
    toolkit::appendToBox(controls, GTK_WIDGET(toggles));
    // Mute and Hold ask for the opposite of what the call system holds now,
    // not of what the screen last showed.
    row.mute = addButton(toggles, "mute", "Mute");
    connect(row.mute, [](GtkButton*, Row* r) {
        r->owner->act(*r, [r] {
            // A call no longer found reads as unmuted, so the request becomes a mute.
            const auto call = r->owner->system->call(r->uuid);
            return r->owner->system->setMuted(r->uuid, !(call && call->muted));
        });
    });
    row.hold = addButton(toggles, "hold", "Hold");
    connect(row.hold, [](GtkButton*, Row* r) {
        r->owner->act(*r, [r] {
            const auto call = r->owner->system->call(r->uuid);
            return r->owner->system->setHeld(r->uuid, !(call && call->onHold));
        });
    });

    row.digits = addLabel(controls, "keypad-digits");
    GtkGrid* keypad = GTK_GRID(gtk_grid_new());
    row.keypad = GTK_WIDGET(keypad);
    gtk_widget_set_name(row.keypad, "keypad");
    toolkit::addCssClass(row.keypad, "keypad");
    gtk_grid_set_row_spacing(keypad, 6);
    gtk_grid_set_column_spacing(keypad, 6);
    gtk_grid_set_column_homogeneous(keypad, TRUE);
    int index = 0;
    for (const Key& key : keys) {
        GtkWidget* button = gtk_button_new_with_label(key.digit);
        gtk_widget_set_name(button, key.name);
        // Each key carries its digit as object data, pointing into the static table, so one
        // handler serves all twelve keys.
        g_object_set_data(G_OBJECT(button), "digit", const_cast<char*>(key.digit));
        connect(button, [](GtkButton* pressed, Row* r) {
            const std::string digit = static_cast<const char*>(g_object_get_data(G_OBJECT(pressed), "digit"));
            r->owner->act(*r, [r, digit] { return r->owner->system->playDTMF(r->uuid, digit); });
        });
        // Index 4, for example, lands in column 1 of row 1: the 5 key.
        toolkit::attachToGrid(keypad, button, index % 3, index / 3);
        ++index;
    }
    toolkit::appendToBox(controls, row.keypad);

    GtkBox* ending = GTK_BOX(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    toolkit::appendToBox(controls, GTK_WIDGET(ending));
    connect(addButton(ending, "end", "End"), [](GtkButton*, Row* r) {
        r->owner->act(*r, [r] { return r->owner->system->end(r->uuid); });
    });

    toolkit::appendToBox(callList, row.box);
    return row;
}

void CallScreenWindow::updateRow(Row& row, const simulation::SimCall& call) {
    const CallPresentation shown = presentCall(call);
    setText(row.title, shown.title);
    setText(row.number, shown.number);
    setText(row.status, shown.status);
    gtk_widget_set_visible(row.ringingControls, shown.ringing);
    gtk_widget_set_visible(row.callControls, !shown.ringing);
    setLit(row.mute, shown.muteLit);
    setLit(row.hold, shown.holdLit);
    gtk_widget_set_sensitive(row.hold, shown.holdOffered);
    gtk_widget_set_sensitive(row.keypad, shown.keypadOffered);
    setText(row.digits, shown.dialedDigits);
    // Starts at the first refresh that sees the call connected, so the timer counts from then.
    if (shown.timed && !row.connectedSince) row.connectedSince = g_get_monotonic_time();
}

void CallScreenWindow::updateTimers() {
    bool anyTimed = false;
    const gint64 now = g_get_monotonic_time();
    // Rows without a connected time get an empty timer, which setText hides.
    for (auto& [uuid, row] : rows) {
        if (!row->connectedSince) {
            setText(row->timer, "");
            continue;
        }
        anyTimed = true;
        // Whole seconds since connecting: 125000000 microseconds gives 125, shown as 2:05.
        setText(row->timer, formatCallDuration((now - *row->connectedSince) / G_USEC_PER_SEC));
    }
    setTimerRunning(anyTimed);
}

void CallScreenWindow::setTimerRunning(bool running) {
    // Returns when the source already matches, so the per-second callback can call this every
    // tick.
    if (running == (timerSource != 0)) return;
    if (!running) {
        g_source_remove(timerSource);
        timerSource = 0;
        return;
    }
    // Returning G_SOURCE_CONTINUE keeps it firing each second; it stops only when
    // setTimerRunning(false) removes it.
    timerSource = g_timeout_add(
        1000,
        [](gpointer data) -> gboolean {
            static_cast<CallScreenWindow*>(data)->updateTimers();
            return G_SOURCE_CONTINUE;
        },
        this);
}

// A refusal shows in the row's notice and a success clears an earlier one; act does not refresh
// the row itself.
void CallScreenWindow::act(Row& row, const std::function<simulation::ScreenRefusal()>& operation) {
    const auto refusal = operation();
    setText(row.notice, refusal.value_or(std::string()));
}

}  // namespace linux_host
