import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAnimationClock, type AnimatedDocument } from "../../src/animationClock";

// A document whose timeline time the test sets, with animations that
// record the times they are moved to.
function fakeDocument() {
  let onVisibility: (() => void) | undefined;
  const animation = (iterations: number, playState: AnimationPlayState) => ({
    effect: { getTiming: () => ({ iterations }) },
    currentTime: null as CSSNumberish | null,
    playState,
    pause() {
      this.playState = "paused";
    },
  });
  // One left running by its rule: the clock pauses it and moves it as well.
  const endless = [animation(Infinity, "paused"), animation(Infinity, "running")];
  const once = animation(1, "running");
  const doc = {
    visibilityState: "visible" as DocumentVisibilityState,
    timeline: { currentTime: 0 as number | null },
    getAnimations: () => [...endless, once] as unknown as Animation[],
    addEventListener: (_type: "visibilitychange", listener: () => void) => {
      onVisibility = listener;
    },
    setVisibility(state: DocumentVisibilityState) {
      this.visibilityState = state;
      onVisibility?.();
    },
  };
  return { doc: doc satisfies AnimatedDocument, endless, once };
}

describe("animation clock", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("moves every endless animation to the document's time once a frame, and leaves finite ones alone", () => {
    const { doc, endless, once } = fakeDocument();
    createAnimationClock(doc, 100).hold();
    doc.timeline.currentTime = 1234;
    vi.advanceTimersByTime(99);
    expect(endless.map((a) => a.currentTime)).toEqual([0, 0]);
    vi.advanceTimersByTime(1);
    expect(endless.map((a) => a.currentTime)).toEqual([1234, 1234]);
    expect(endless.map((a) => a.playState)).toEqual(["paused", "paused"]);
    expect(once).toMatchObject({ currentTime: null, playState: "running" });
  });

  it("does no work while nothing holds it or the page is hidden, and resumes when shown", () => {
    const { doc, endless } = fakeDocument();
    const clock = createAnimationClock(doc, 100);
    doc.timeline.currentTime = 500;
    vi.advanceTimersByTime(1000);
    expect(endless[0].currentTime).toBeNull();
    expect(vi.getTimerCount()).toBe(0);

    const release = clock.hold();
    expect(vi.getTimerCount()).toBe(1);
    doc.setVisibility("hidden");
    expect(vi.getTimerCount()).toBe(0);
    doc.timeline.currentTime = 900;
    vi.advanceTimersByTime(1000);
    expect(endless[0].currentTime).toBe(500);

    doc.setVisibility("visible");
    expect(endless[0].currentTime).toBe(900);
    expect(vi.getTimerCount()).toBe(1);
    release();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("runs until the last of several holders lets go; letting go twice counts once", () => {
    const { doc } = fakeDocument();
    const clock = createAnimationClock(doc, 100);
    const first = clock.hold();
    const second = clock.hold();
    first();
    first();
    expect(vi.getTimerCount()).toBe(1);
    second();
    expect(vi.getTimerCount()).toBe(0);
  });
});
