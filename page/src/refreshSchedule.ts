// When the main panel refreshes usage on its own: every 10 minutes with a
// little jitter, at once after the system resumes from sleep, never while
// another refresh runs, backing off after failures and never before a
// 429's Retry-After. The refresh itself is the caller's.

export const BASE_INTERVAL_MS = 10 * 60_000;
export const MAX_INTERVAL_MS = 60 * 60_000;
export const JITTER_MS = 30_000;
// Timers stand still while the machine sleeps and the wall clock does not:
// a beat that arrives much later by the wall clock than it was set for
// means the system has been asleep.
export const BEAT_MS = 60_000;
export const RESUME_GAP_MS = 2 * BEAT_MS;

export type RefreshOutcome =
  | { kind: "ok" }
  /** nothing was fetched (signed out, or another refresh was running) */
  | { kind: "skipped" }
  | { kind: "failed"; retryAfterMs?: number };

export interface ScheduleClock {
  /** wall-clock time in ms (Date.now) */
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** uniform in [0, 1) */
  random(): number;
}

/** The wait before the next refresh after `failures` failures in a row, jitter included. */
export function nextDelay(failures: number, random: number, retryAfterMs = 0): number {
  const backoff = Math.min(BASE_INTERVAL_MS * 2 ** failures, MAX_INTERVAL_MS);
  const jitter = Math.round((random * 2 - 1) * JITTER_MS);
  return Math.max(backoff + jitter, retryAfterMs);
}

export interface RefreshSchedule {
  start(): void;
  stop(): void;
}

export function createRefreshSchedule(clock: ScheduleClock, refresh: () => Promise<RefreshOutcome>): RefreshSchedule {
  let failures = 0;
  let running = false;
  // wall-clock time before which the service asked not to be asked again
  let notBefore = 0;
  let refreshTimer: unknown;
  let beatTimer: unknown;
  let lastBeat = 0;
  let stopped = true;

  const plan = (delayMs: number) => {
    clock.clearTimeout(refreshTimer);
    refreshTimer = clock.setTimeout(() => void run(), delayMs);
  };

  const run = async () => {
    if (running || stopped) return;
    running = true;
    let outcome: RefreshOutcome;
    try {
      outcome = await refresh();
    } catch {
      outcome = { kind: "failed" };
    }
    running = false;
    if (stopped) return;
    if (outcome.kind === "ok") failures = 0;
    let retryAfterMs = 0;
    if (outcome.kind === "failed") {
      retryAfterMs = outcome.retryAfterMs ?? 0;
      notBefore = clock.now() + retryAfterMs;
      // the delay stops growing at the cap, and so does the count
      if (BASE_INTERVAL_MS * 2 ** failures < MAX_INTERVAL_MS) failures += 1;
    }
    plan(nextDelay(failures, clock.random(), retryAfterMs));
  };

  const beat = () => {
    const now = clock.now();
    const resumed = now - lastBeat > RESUME_GAP_MS;
    lastBeat = now;
    beatTimer = clock.setTimeout(beat, BEAT_MS);
    if (resumed && !running && now >= notBefore) void run();
  };

  return {
    start() {
      if (!stopped) return;
      stopped = false;
      lastBeat = clock.now();
      beatTimer = clock.setTimeout(beat, BEAT_MS);
      plan(nextDelay(failures, clock.random()));
    },
    stop() {
      stopped = true;
      clock.clearTimeout(refreshTimer);
      clock.clearTimeout(beatTimer);
    },
  };
}
