// Types of the page's own helpers (tone.js), shared with app.js.

interface ToneOptions {
  /** Hz; 440 by default. */
  frequency?: number;
  /** 1 by default. */
  seconds?: number;
  /** Samples per second; 8000 by default. */
  sampleRate?: number;
  /** Peak level from 0 to 1; 0.5 by default. */
  amplitude?: number;
}

interface SoftphoneToneHelpers {
  makeToneWav(options?: ToneOptions): Uint8Array;
  bytesToBase64(bytes: Uint8Array): string;
  toneRecordingName(date: Date): string;
}

declare var SoftphoneTone: SoftphoneToneHelpers;
