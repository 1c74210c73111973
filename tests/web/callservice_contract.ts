// Fails to compile when the declarations lose their shape: every method
// answers through a promise and required options stay required. Which methods
// and actions are declared is checked against the service's own tables by
// tests/call_service/web_declarations_test.cpp.

// `true` only when A and B are the same type; each check below is a constant
// that can only be given `true` when its types agree.
type Same<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;

// Every method answers through a promise.
type ReturnsPromise<F> = F extends (...args: never[]) => Promise<unknown> ? true : false;
export const allPromises: Same<{ [M in keyof CallService]: ReturnsPromise<CallService[M]> }[keyof CallService], true> = true;

// Required options are required; the rejection texts name them.
// @ts-expect-error "Missing muted parameter"
window.CallService?.setCallMuted({});
// @ts-expect-error "Missing onHold parameter"
window.CallService?.setCallHeld({ onHold: "yes" });
// @ts-expect-error "Missing filename or data"
window.CallService?.saveRecording({ filename: "call1" });

// "No active call" resolves; a caller has to look at `success` before using the rest.
export async function readsAnswers(service: CallService): Promise<string> {
  const answer = await service.setCallMuted({ muted: true });
  const saved = await service.saveRecording({ filename: "call1", data: "AAAA", mimeType: "audio/wav" });
  const deleted = await service.deleteRecordingFile({ filename: saved.filename });
  return answer.success ? saved.filePath + String(deleted.success) : answer.message;
}
