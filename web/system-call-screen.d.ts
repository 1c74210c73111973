// Types of `window.systemCallScreen`, the hand a test page or a WebDriver
// test has on the simulated phone: it reads the phone's state and acts as
// its user and its system. Present only when the program runs with
// --automation, beside `window.CallService`, in the bundle's top document.
// Which methods are declared is checked against the service's own table by
// tests/automation/system_call_screen_declarations_test.cpp.
//
// Every method takes positional arguments and returns a promise. A promise
// that rejects carries an Error whose message says why the operation could
// not be done, and nothing else. The bridge's own rejections apply as for
// CallService (options too large, a native service that failed or dropped
// the call).

/** Answer of an operation that was carried out. */
interface SystemCallScreenSuccess {
  success: true;
}

/** A call as the system call screen knows it, ended ones included. */
interface SystemCallScreenCall {
  uuid: string;
  /** The number or address the call was reported with; null when it has none. */
  handle: string | null;
  callerName: string | null;
  direction: "incoming" | "outgoing";
  status: "ringing" | "dialing" | "connecting" | "connected" | "held" | "ended";
  muted: boolean;
  onHold: boolean;
  /** Which provider owns the call, 1 for the first one made: tells registered instances of a service apart. */
  provider: number;
}

/** The audio session as the app last set it. */
interface SystemCallScreenAudio {
  category: string;
  mode: string;
  /** The category's options, as the bits the app set. */
  options: number;
  /** The preferred input's UID; null when the app has no preference. */
  preferredInput: string | null;
  /** The app's own activation. */
  active: boolean;
}

interface SystemCallScreenState {
  calls: SystemCallScreenCall[];
  audio: SystemCallScreenAudio;
}

/** A step of the audio session that `failAudio` makes fail once. */
type SystemCallScreenAudioStep = "category" | "preferredInput" | "activate" | "deactivate";

/** What native code still holds for the page's calls, the `nativeBridge()` call itself aside. */
interface SystemCallScreenBridgeActivity {
  /** Calls handed to a service and not yet answered. */
  unansweredCalls: number;
  /** Replies to the page's messages not yet let go of. */
  heldReplies: number;
  /** Uploads waiting for their calls. */
  waitingUploads: number;
}

/**
 * One event of the run's call timeline; its kinds and their fields are
 * listed in platform/timeline.h and in docs/testing-web-apps.md, "The call timeline".
 */
interface SystemCallScreenTimelineEvent {
  /** Microseconds since the run began, monotonic; for an event that took a while (an action), when it began. */
  t: number;
  /** When an event that took a while ended: for an action, when the page's handler returned. */
  ended?: number;
  /** The queue it happened on: "main", "bridge.work", "call-controller", ... */
  queue: string;
  kind: string;
  /** The call the event is about, when it is about one. */
  uuid?: string;
  [field: string]: unknown;
}

/** One line of the web app's console, as the page logged it. */
interface SystemCallScreenConsoleLine {
  level: "log" | "info" | "warn" | "error" | "debug";
  /** The text; one longer than 16 KiB is kept cut, with a note of how much was left out. */
  line: string;
}

/**
 * `window.systemCallScreen`. The methods that act on a call take its UUID
 * last; without it they act on the only live call, and reject with
 * "No call is in progress" or "More than one call is in progress; name the call"
 * when there is not exactly one. A UUID that is not one rejects with
 * "'<text>' is not a call UUID"; one the screen does not know, with
 * "No call with UUID <UUID>"; an ended call, with "The call has ended"; a
 * call whose app has no provider delegate, with "The call's app is not running".
 */
interface SystemCallScreen {
  /** The calls and the audio session. Never rejects. */
  state(): Promise<SystemCallScreenState>;
  /** Taps Answer. Rejects with "Only a ringing incoming call can be answered". */
  answer(uuid?: string): Promise<SystemCallScreenSuccess>;
  /** Taps End, or Decline on a ringing call. */
  end(uuid?: string): Promise<SystemCallScreenSuccess>;
  /**
   * Taps Mute. Rejects with "setMuted needs the Boolean muted" (also when
   * `muted` is not a Boolean), "The call has not been answered",
   * "The call is already muted" or "The call is not muted".
   */
  setMuted(muted: boolean, uuid?: string): Promise<SystemCallScreenSuccess>;
  /**
   * Taps Hold. Rejects with "setHeld needs the Boolean onHold", or when the call
   * cannot be held or resumed: "The call does not support holding",
   * "The call is already on hold", "The call is not on hold",
   * "Only a connected call can be put on hold", "The call has not been answered".
   */
  setHeld(onHold: boolean, uuid?: string): Promise<SystemCallScreenSuccess>;
  /**
   * Taps keypad digits. Rejects with "playDTMF needs the digits to play" (also for ""),
   * "Keypad digits are 0-9, * and #", "The call does not support keypad tones"
   * or "The call has not been answered".
   */
  playDTMF(digits: string, uuid?: string): Promise<SystemCallScreenSuccess>;
  /**
   * The phone's call service restarts: every live call ends, every provider's
   * delegate hears of the reset, and the system takes the audio session back.
   * Never rejects.
   */
  reset(): Promise<SystemCallScreenSuccess>;
  /** The app's next request to the system fails with this description. */
  failNextRequest(description: string): Promise<SystemCallScreenSuccess>;
  /** The app's next report of an incoming call fails with this description. */
  failNextIncomingReport(description: string): Promise<SystemCallScreenSuccess>;
  /**
   * The next time the app takes `step` of the audio session, it fails with this description.
   * Rejects with "failAudio needs a step: category, preferredInput, activate or deactivate".
   */
  failAudio(step: SystemCallScreenAudioStep, description: string): Promise<SystemCallScreenSuccess>;
  /**
   * The user answers the incoming-call notification: "ANSWER_CALL", "DECLINE_CALL",
   * "UNNotificationDefaultActionIdentifier" (tapped) or "UNNotificationDismissActionIdentifier".
   * Rejects when the notification's category does not offer the action.
   */
  respondToNotification(actionIdentifier: string): Promise<SystemCallScreenSuccess>;
  /**
   * A picture of the program's windows, saved under the data folder.
   * Rejects with "no screenshot: ..." or "screenshots are not available here".
   */
  screenshot(): Promise<SystemCallScreenSuccess & { path: string }>;
  /** What native code holds for the page's calls: all three are 0 once everything was answered. */
  nativeBridge(): Promise<SystemCallScreenBridgeActivity>;
  /**
   * The run's timeline so far, in order of time: its latest 20,000 events, fewer
   * when they pass 16 MiB. A console line on it is cut as `console()` cuts it.
   */
  timeline(): Promise<SystemCallScreenTimelineEvent[]>;
  /**
   * Puts a step of the test on the run's timeline (a "mark" event with this
   * text), drawn on the test / user lane, so that a failing test's picture
   * shows where each step began. Rejects with "mark needs a text".
   */
  mark(text: string): Promise<SystemCallScreenSuccess>;
  /** The web app's latest 5,000 console lines, oldest first. */
  console(): Promise<SystemCallScreenConsoleLine[]>;
  /**
   * Ends the program with `status` once its output is flushed.
   * Rejects with "quit needs an integer exit status".
   */
  quit(status: number): Promise<SystemCallScreenSuccess>;
}

interface Window {
  /** Present only with --automation. */
  systemCallScreen?: SystemCallScreen;
}
