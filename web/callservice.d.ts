// Types of the phone's native call service as the page sees it, and of the
// globals through which the native side talks back to the page.
//
// Every method returns a promise. A promise that rejects carries an Error
// whose message is the service's text and nothing else (no code, no data).
// Where the message names a system error, it is a fixed phrase ending in ": "
// followed by that error's description, e.g. "Failed to save recording: ...".

/** Answer of a command that carried out its action. */
interface CallServiceSuccess {
  success: true;
}

/**
 * Answer of the progress and control commands: they resolve (never reject)
 * with `message` "No active call" when no call is current.
 */
type CallServiceCallAnswer = CallServiceSuccess | { success: false; message: "No active call" };

interface CallNumberOptions {
  /** The call's number as the page knows it; not checked or normalised. A value that is not a string counts as absent. */
  callNumber?: string;
}

interface IncomingCallOptions {
  /** Shown as the caller on the system call screen; "Unknown" when absent, the number when empty. */
  callerName?: string;
  /** The caller's number; the call's handle is "Unknown" when this is absent or empty. */
  callerNumber?: string;
}

interface ReportConnectedOptions {
  /**
   * true: the current outgoing call connected; resolves at once and no action follows.
   * false or absent: the page answered the current incoming call; the system
   * answers it and "ANSWER_CALL" comes back through `handleNotificationAction`.
   */
  isOutgoing?: boolean;
}

interface SaveRecordingOptions {
  /**
   * Name of the file in the recordings folder, no "/" and not "." or "..".
   * Without an extension one is added from `mimeType` (".m4a" by default).
   * Names of the form ".~partial-" followed by exactly 16 lowercase hex digits
   * are reserved for the scratch files of saves in progress: a save under
   * such a name is refused, and reading or deleting one finds no recording.
   */
  filename: string;
  /** The recording's bytes as base64 text, without a data-URL header. Line breaks and spaces are skipped. */
  data: string;
  /** Chooses the extension when `filename` has none: audio/mp4, audio/mpeg, audio/wav, audio/ogg, audio/webm, image/webp. */
  mimeType?: string;
  /** Accepted and ignored: the service stores the bytes as given. */
  convertToFormat?: string;
}

interface RecordingNameOptions {
  /** A name given to or returned by `saveRecording`; without an extension, the usual audio extensions are tried in turn. */
  filename: string;
}

interface SavedRecording extends CallServiceSuccess {
  /** Absolute path of the written file. */
  filePath: string;
  /** The name actually used, with its extension. */
  filename: string;
}

interface RecordingUrl extends CallServiceSuccess {
  /** "data:<MIME type>;base64,<bytes>", ready for an <audio> element. */
  url: string;
}

interface SupportedFormats {
  formats: string[];
  note: string;
}

/**
 * `window.CallService`: present when the page runs inside the app, in its top
 * document only (frames never reach native code).
 *
 * Every method's options are read once, as `JSON.stringify` would render them,
 * and may hold at most 20,000 values, arrays of at most 10,000 items, objects
 * of at most 1,000 members and 32 levels of nesting (a string counts as one
 * value, whatever its length); a call over a limit rejects with
 * "The call's options are too large: ...". Text reaches native code whole: a
 * lone surrogate half becomes U+FFFD, as `TextEncoder` makes it. A call that
 * native code fails on rejects with
 * "The native service failed while handling the call" or
 * "The native service dropped the call without answering it".
 */
interface CallService {
  /**
   * Marks a call of the page's own as going on; sets up and activates the
   * voice audio session unless the system already knows a call.
   * Rejects with "Failed to start call: ...".
   */
  startCall(options?: CallNumberOptions): Promise<CallServiceSuccess>;
  /**
   * Reports an outgoing call to the system (number "Unknown" when absent);
   * resolves once the system has accepted it.
   * Rejects with "CallKit not initialized" or "Failed to start outgoing call: ...".
   */
  startOutgoingCall(options?: CallNumberOptions): Promise<CallServiceSuccess & { callUUID: string }>;
  /** Ends the current call. Never rejects; the end is not echoed back as an action. */
  stopCall(): Promise<CallServiceSuccess>;
  /** Records the call's number; the system call screen keeps the one it was given. Never rejects. */
  updateCallNumber(options?: CallNumberOptions): Promise<CallServiceSuccess>;
  /**
   * Whether the service has a call it started: true from `startCall` or a
   * started `startOutgoingCall` until that call ends. An incoming call, even
   * answered and connected, leaves it false. Never rejects.
   */
  isServiceRunning(): Promise<{ isRunning: boolean }>;
  /**
   * Shows the system's incoming-call screen; resolves once the system has accepted the call.
   * Rejects with "CallKit not initialized" or "Failed to show call: ...".
   */
  showIncomingCallNotification(options?: IncomingCallOptions): Promise<CallServiceSuccess>;
  /** Takes the incoming call away again (ends the current call). Never rejects; not echoed back as an action. */
  dismissIncomingCallNotification(): Promise<CallServiceSuccess>;
  /** Rejects with "Failed to report call connected: ..." (incoming calls only). */
  reportCallConnected(options?: ReportConnectedOptions): Promise<CallServiceCallAnswer>;
  /** The current outgoing call started connecting. Never rejects. */
  reportOutgoingCallStartedConnecting(): Promise<CallServiceCallAnswer>;
  /**
   * Mutes or unmutes the current call; "MUTE_CALL" or "UNMUTE_CALL" comes back as an action.
   * Rejects with "Missing muted parameter" (also when `muted` is not a Boolean) or "Failed to set mute state: ...".
   */
  setCallMuted(options: { muted: boolean }): Promise<CallServiceCallAnswer>;
  /**
   * Holds or resumes the current call; "HOLD_CALL" or "UNHOLD_CALL" comes back as an action.
   * Rejects with "Missing onHold parameter" (also when `onHold` is not a Boolean) or "Failed to set hold state: ...".
   */
  setCallHeld(options: { onHold: boolean }): Promise<CallServiceCallAnswer>;
  /**
   * Stores a recording in the app's recordings folder, replacing one of the same name. The
   * bytes go through a scratch file with a reserved name (see `filename`), so the recording is
   * there whole or not at all.
   * Rejects with "Missing filename or data", "Invalid base64 data" or "Failed to save recording: ...".
   */
  saveRecording(options: SaveRecordingOptions): Promise<SavedRecording>;
  /** The recommended recording formats. Never rejects. */
  getSupportedFormats(): Promise<SupportedFormats>;
  /**
   * Reads a recording back as a data URL.
   * Rejects with "Missing filename" or "Failed to read file: ..." (for a name that resolves to
   * nothing: "Failed to read file: Recording file not found: <name>").
   */
  getRecordingFileUrl(options: RecordingNameOptions): Promise<RecordingUrl>;
  /**
   * Deletes a recording; `success` is false only when the file vanished while being deleted.
   * Rejects with "Missing filename" or "Failed to delete file: ..." (also for a name that never existed).
   */
  deleteRecordingFile(options: RecordingNameOptions): Promise<{ success: boolean }>;
}

/** The actions the native side hands to `window.handleNotificationAction`. */
type WebActionName =
  /**
   * The call was answered: on the system call screen, on a notification, or after `reportCallConnected`.
   * Answered on a notification, the system's call still rings: the page connects its own call and then
   * calls `reportCallConnected()` (the system answers; "ANSWER_CALL" comes again), or ends it with
   * `dismissIncomingCallNotification()`. A call the system answered itself is connected already, and
   * `reportCallConnected()` then rejects; a page that cannot tell the two apart may call it either way.
   * A run with a timeline warns of a call answered on a notification and then neither connected nor ended.
   */
  | "ANSWER_CALL"
  /** The current call was ended by the user after its audio had started. */
  | "HANGUP"
  /**
   * The current call was ended before its audio started, or Decline was chosen on a notification.
   * Declined on a notification, the system's call still rings: the page stops its own call and calls
   * `dismissIncomingCallNotification()`, which ends the system's call (and does nothing once it has ended).
   */
  | "DECLINE_CALL"
  | "HOLD_CALL"
  | "UNHOLD_CALL"
  | "MUTE_CALL"
  | "UNMUTE_CALL"
  /** Keypad digits; the data argument holds them. */
  | "PLAY_DTMF"
  /** The call's audio session is active; `callKitAudioSessionActive` has just been set to true. */
  | "AUDIO_SESSION_ACTIVATED"
  /** The call's audio session was deactivated; `callKitAudioSessionActive` has just been set to false. */
  | "AUDIO_SESSION_DEACTIVATED";

interface Window {
  /** Absent when the page is opened outside the app. */
  CallService?: CallService;
  /**
   * Installed by the page; the native side only calls it. `data` is the digits
   * for "PLAY_DTMF" and null for every other action. Actions sent before it
   * is installed are retried for about half a second and then dropped.
   */
  handleNotificationAction?: (action: WebActionName, data: string | null) => void;
  /** Set by the native side: true with "AUDIO_SESSION_ACTIVATED", false with "AUDIO_SESSION_DEACTIVATED". */
  callKitAudioSessionActive?: boolean;
}
