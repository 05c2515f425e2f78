import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createRefreshSchedule,
  nextDelay,
  type RefreshOutcome,
  type ScheduleClock,
} from "../../src/refreshSchedule";

const MIN = 60_000;

describe("nextDelay", () => {
  it.each([
    // failures, random, Retry-After, expected wait
    [0, 0.5, 0, 10 * MIN],
    [0, 0, 0, 10 * MIN - 30_000],
    [0, 0.999999, 0, 10 * MIN + 30_000],
    [1, 0.5, 0, 20 * MIN],
    [2, 0.5, 0, 40 * MIN],
    [3, 0.5, 0, 60 * MIN],
    [7, 0.999999, 0, 60 * MIN + 30_000],
    [0, 0.5, 5_000, 10 * MIN],
    [1, 0.5, 90 * MIN, 90 * MIN],
  ])("after %i failures with random %f and Retry-After %i ms waits %i ms", (failures, random, retryAfter, wait) => {
    expect(nextDelay(failures, random, retryAfter)).toBe(wait);
  });

  it("keeps the jitter within half a minute either side", () => {
    for (let i = 0; i <= 100; i++) {
      const wait = nextDelay(0, i / 100.5);
      expect(wait).toBeGreaterThanOrEqual(10 * MIN - 30_000);
      expect(wait).toBeLessThanOrEqual(10 * MIN + 30_000);
    }
  });
});

describe("the background refresh schedule", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-03-02T09:00:00Z"));
  });
  afterEach(() => vi.useRealTimers());

  /** A schedule over the fake timers whose refresh answers `outcomes` in turn (the last one again). */
  function scheduled(outcomes: Array<RefreshOutcome | Promise<RefreshOutcome>>) {
    const start = Date.now();
    const calls: number[] = [];
    const clock: ScheduleClock = {
      now: () => Date.now(),
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
      random: () => 0.5,
    };
    const schedule = createRefreshSchedule(clock, () => {
      calls.push((Date.now() - start) / MIN);
      return Promise.resolve(outcomes[Math.min(calls.length - 1, outcomes.length - 1)]);
    });
    schedule.start();
    return { schedule, calls };
  }

  it("waits 10 minutes, doubles after each failure up to 60 and is back at 10 after a success", async () => {
    const failed: RefreshOutcome = { kind: "failed" };
    const { calls } = scheduled([failed, failed, failed, failed, { kind: "ok" }, { kind: "ok" }]);
    await vi.advanceTimersByTimeAsync(250 * MIN);
    // 10, then +20, +40, +60, +60 (capped), then +10 after the success
    expect(calls).toEqual([10, 30, 70, 130, 190, 200, 210, 220, 230, 240, 250]);
  });

  it("does not ask again before a 429's Retry-After, then returns to 10 minutes", async () => {
    const { calls } = scheduled([{ kind: "failed", retryAfterMs: 95 * MIN }, { kind: "ok" }]);
    await vi.advanceTimersByTimeAsync(125 * MIN);
    expect(calls).toEqual([10, 105, 115, 125]);
  });

  it("a skipped refresh keeps the usual pace and does not count as a failure", async () => {
    const { calls } = scheduled([{ kind: "skipped" }, { kind: "failed" }, { kind: "skipped" }]);
    await vi.advanceTimersByTimeAsync(70 * MIN);
    // skipped after a failure: still backed off (20), since nothing was learned
    expect(calls).toEqual([10, 20, 40, 60]);
  });

  it("never starts a refresh while one runs, even when a resume comes meanwhile", async () => {
    let finish!: (o: RefreshOutcome) => void;
    const hanging = new Promise<RefreshOutcome>((resolve) => (finish = resolve));
    const { calls } = scheduled([hanging, { kind: "ok" }]);
    await vi.advanceTimersByTimeAsync(10 * MIN);
    expect(calls).toEqual([10]);
    vi.setSystemTime(Date.now() + 3 * 60 * MIN);
    await vi.advanceTimersByTimeAsync(120 * MIN);
    expect(calls).toEqual([10]);
    finish({ kind: "ok" });
    await vi.advanceTimersByTimeAsync(10 * MIN);
    expect(calls).toHaveLength(2);
  });

  it("refreshes within a minute of waking from sleep", async () => {
    const { calls } = scheduled([{ kind: "ok" }]);
    await vi.advanceTimersByTimeAsync(3 * MIN);
    // asleep for two hours: the timers stand still, the wall clock does not
    vi.setSystemTime(Date.now() + 120 * MIN);
    await vi.advanceTimersByTimeAsync(1 * MIN);
    expect(calls).toEqual([124]);
    // and the next one 10 minutes after it
    await vi.advanceTimersByTimeAsync(10 * MIN);
    expect(calls).toEqual([124, 134]);
  });

  it("a wake-up inside a Retry-After does not ask the service early", async () => {
    const { calls } = scheduled([{ kind: "failed", retryAfterMs: 6 * 60 * MIN }, { kind: "ok" }]);
    await vi.advanceTimersByTimeAsync(10 * MIN);
    vi.setSystemTime(Date.now() + 60 * MIN);
    await vi.advanceTimersByTimeAsync(5 * MIN);
    expect(calls).toEqual([10]);
  });

  it("stops", async () => {
    const { schedule, calls } = scheduled([{ kind: "ok" }]);
    await vi.advanceTimersByTimeAsync(10 * MIN);
    schedule.stop();
    vi.setSystemTime(Date.now() + 120 * MIN);
    await vi.advanceTimersByTimeAsync(60 * MIN);
    expect(calls).toEqual([10]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
