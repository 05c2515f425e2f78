// The meter's endless decorations (sheen, bolt, spark, glows) are paused in
// the style sheet and stepped from here four times a second. Run by the
// engine they redraw at the display's rate, and every redraw of the page
// costs the engine several milliseconds whatever its size: a quarter of a
// core all day for pulses and sweeps of seconds. Nothing runs while the page
// is hidden or no decoration is on screen; under reduced motion the style
// sheet removes the animations, so there is nothing to step.

export const FRAME_MS = 250;

/** The part of `Document` the clock uses. */
export interface AnimatedDocument {
  readonly visibilityState: DocumentVisibilityState;
  readonly timeline: { readonly currentTime: CSSNumberish | null } | undefined;
  getAnimations?(): Animation[];
  addEventListener(type: "visibilitychange", listener: () => void): void;
}

export interface AnimationClock {
  /** Keeps the clock running while a decoration is shown; call the result to let go. */
  hold(): () => void;
}

export function createAnimationClock(doc: AnimatedDocument, frameMs = FRAME_MS): AnimationClock {
  let holders = 0;
  let timer: ReturnType<typeof setInterval> | undefined;

  // Every endless animation shows the frame for the document's time, so
  // they stay in step with each other as if the engine ran them. One that a
  // rule left running is paused here: the clock alone moves them.
  const step = () => {
    const now = doc.timeline?.currentTime;
    if (now === null || now === undefined || !doc.getAnimations) return;
    for (const animation of doc.getAnimations()) {
      if (animation.effect?.getTiming().iterations !== Infinity) continue;
      if (animation.playState !== "paused") animation.pause();
      animation.currentTime = now;
    }
  };

  const update = () => {
    const run = holders > 0 && doc.visibilityState === "visible";
    if (run && timer === undefined) {
      step();
      timer = setInterval(step, frameMs);
    } else if (!run && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
  };

  doc.addEventListener("visibilitychange", update);
  return {
    hold() {
      holders += 1;
      update();
      let held = true;
      return () => {
        if (!held) return;
        held = false;
        holders -= 1;
        update();
      };
    },
  };
}
