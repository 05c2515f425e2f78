import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDecorationClock } from "../../src/decorationClock";

// A document with a reduced-motion query the test flips, and scopes that
// record what is written to their style.
function fakePage() {
  const listeners: Array<() => void> = [];
  const writes: Array<[string, string]> = [];
  const scope = (name = "") => ({
    style: { setProperty: (property: string, value: string) => void writes.push([name + property, value]) },
  });
  const doc = {
    visibilityState: "visible" as DocumentVisibilityState,
    addEventListener: (_type: "visibilitychange", listener: () => void) => void listeners.push(listener),
  };
  const motion = {
    matches: false,
    addEventListener: (_type: "change", listener: () => void) => void listeners.push(listener),
  };
  const page = {
    doc,
    scope,
    motion,
    writes,
    now: () => Date.now(),
    advance: (ms: number) => vi.advanceTimersByTime(ms),
    set(change: () => void) {
      change();
      for (const listener of listeners) listener();
    },
  };
  return page;
}

describe("decoration clock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
  });
  afterEach(() => vi.useRealTimers());

  it("draws at once, then once a frame, and writes only what changed", () => {
    const page = fakePage();
    createDecorationClock(page.doc, page.motion, page.now, () => 250).hold("ample", page.scope());
    expect(page.writes).toEqual([["--ample-sheen", "0.000"], ["--ample-bolt", "0.000"]]);
    page.writes.length = 0;
    page.advance(249);
    expect(page.writes).toEqual([]);
    page.advance(1);
    expect(page.writes.map(([property]) => property)).toEqual(["--ample-sheen", "--ample-bolt"]);

    // From 60 % of its period the sheen is out of sight and stays so: no writes for it.
    page.advance(3000 - 250);
    page.writes.length = 0;
    page.advance(1500);
    expect(page.writes.filter(([property]) => property === "--ample-sheen")).toEqual([]);
    expect(page.writes.filter(([property]) => property === "--ample-bolt")).toHaveLength(6);
  });

  it("does nothing while the page is hidden, motion is reduced, or no meter is decorated", () => {
    const page = fakePage();
    const clock = createDecorationClock(page.doc, page.motion, page.now, () => 250);
    page.advance(1000);
    expect(vi.getTimerCount()).toBe(0);

    const release = clock.hold("critical", page.scope());
    expect(vi.getTimerCount()).toBe(1);
    page.set(() => (page.doc.visibilityState = "hidden"));
    expect(vi.getTimerCount()).toBe(0);
    page.set(() => (page.doc.visibilityState = "visible"));
    expect(vi.getTimerCount()).toBe(1);
    page.set(() => (page.motion.matches = true));
    expect(vi.getTimerCount()).toBe(0);
    page.writes.length = 0;
    page.advance(1000);
    expect(page.writes).toEqual([]);
    page.set(() => (page.motion.matches = false));
    expect(page.writes.length).toBeGreaterThan(0);
    release();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("draws each held meter in its own scope until it lets go; letting go twice counts once", () => {
    const page = fakePage();
    const clock = createDecorationClock(page.doc, page.motion, page.now, () => 250);
    const main = clock.hold("empty", page.scope("main"));
    const tray = clock.hold("empty", page.scope("tray"));
    expect(page.writes.filter(([property]) => property.startsWith("tray"))).toHaveLength(3);
    page.writes.length = 0;
    page.advance(250);
    expect(new Set(page.writes.map(([property]) => property.split("--")[0]))).toEqual(new Set(["main", "tray"]));
    main();
    main();
    page.writes.length = 0;
    page.advance(250);
    expect(new Set(page.writes.map(([property]) => property.split("--")[0]))).toEqual(new Set(["tray"]));
    tray();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('draws "ample" half as often as the states with short pulses, at the pace of the busiest held', () => {
    const page = fakePage();
    // each frame reads the clock once
    let frames = 0;
    const clock = createDecorationClock(page.doc, page.motion, () => (frames++, page.now()));
    const framesIn = (ms: number) => {
      frames = 0;
      page.advance(ms);
      return frames;
    };
    clock.hold("ample", page.scope());
    expect(framesIn(3200)).toBe(4);
    const critical = clock.hold("critical", page.scope());
    expect(framesIn(3200)).toBe(8);
    critical();
    expect(framesIn(3200)).toBe(4);
  });
});
