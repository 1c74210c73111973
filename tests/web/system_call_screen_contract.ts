// Fails to compile when the declarations of window.systemCallScreen lose
// their shape: every method answers through a promise, and what the service
// refuses the types refuse too. Which methods are declared, and their
// parameters, are checked against the service by
// tests/automation/system_call_screen_declarations_test.cpp.

type SameType<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;
type AnswersWithPromise<F> = F extends (...args: never[]) => Promise<unknown> ? true : false;
export const everyMethodAnswersWithAPromise: SameType<
  { [M in keyof SystemCallScreen]: AnswersWithPromise<SystemCallScreen[M]> }[keyof SystemCallScreen],
  true
> = true;

const screen = window.systemCallScreen;
// @ts-expect-error "setMuted needs the Boolean muted"
screen?.setMuted("yes");
// @ts-expect-error "setHeld needs the Boolean onHold"
screen?.setHeld();
// @ts-expect-error "failAudio needs a step: category, preferredInput, activate or deactivate"
screen?.failAudio("speaker", "no speaker");
// @ts-expect-error "quit needs an integer exit status"
screen?.quit();
// @ts-expect-error "mark needs a text"
screen?.mark();

// What a test reads back: the live calls, the audio session, the timeline.
export async function readsState(on: SystemCallScreen): Promise<string> {
  const { calls, audio } = await on.state();
  const live = calls.filter((call) => call.status !== "ended");
  await on.mark("read the state");
  const events = await on.timeline();
  const answered = events.filter((event) => event.kind === "page.answer" && event.uuid === live[0]?.uuid);
  const { unansweredCalls, heldReplies, waitingUploads } = await on.nativeBridge();
  const { path } = await on.screenshot();
  return [live.map((call) => call.handle ?? call.uuid).join(), audio.preferredInput ?? audio.category,
    answered.length, unansweredCalls + heldReplies + waitingUploads, path].join(" ");
}
