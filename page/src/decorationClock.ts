// Draws the meter's decorations (see decorations.ts) at their state's frame
// interval (0.4 or 0.8 s), and only while a decorated meter is shown, the
// page is visible and the system does not ask for reduced motion. Every
// redraw costs the engine several milliseconds whatever its size, so idle
// CPU follows the number of frames: at three a second the busiest state,
// "empty", took 3 % of a core on an idle 2-core machine.
import { decorationValues, frameInterval, type DecoratedState } from "./decorations";

/** The part of `Document` the clock uses. */
export interface DecoratedDocument {
  readonly visibilityState: DocumentVisibilityState;
  addEventListener(type: "visibilitychange", listener: () => void): void;
}

/** Where a meter's cycles are written: the element holding the meter and the labels it pulses. */
export interface DecorationScope {
  readonly style: Pick<CSSStyleDeclaration, "setProperty">;
}

/** The part of `MediaQueryList` the clock uses: does the system ask for reduced motion? */
export interface ReducedMotion {
  readonly matches: boolean;
  addEventListener(type: "change", listener: () => void): void;
}

export interface DecorationClock {
  /** Keeps `state`'s decorations in `scope` moving while shown; call the result to let go. */
  hold(state: DecoratedState, scope: DecorationScope): () => void;
}

export function createDecorationClock(
  doc: DecoratedDocument,
  reducedMotion: ReducedMotion,
  now: () => number,
  frameMsOf: (state: DecoratedState) => number = frameInterval,
): DecorationClock {
  // Each held meter with what its scope's style holds, so that an unchanged
  // value is not written again (the same text written still costs a style pass).
  const held = new Set<{ state: DecoratedState; scope: DecorationScope; written: Map<string, string> }>();
  let timer: ReturnType<typeof setInterval> | undefined;
  let timerMs = 0;

  const draw = () => {
    const time = now();
    for (const { state, scope, written } of held) {
      for (const [property, value] of decorationValues(state, time)) {
        if (written.get(property) === value) continue;
        written.set(property, value);
        scope.style.setProperty(property, value);
      }
    }
  };

  const update = () => {
    const run = held.size > 0 && doc.visibilityState === "visible" && !reducedMotion.matches;
    // the busiest meter held sets the pace
    const frameMs = Math.min(...[...held].map(({ state }) => frameMsOf(state)));
    if (timer !== undefined && (!run || frameMs !== timerMs)) {
      clearInterval(timer);
      timer = undefined;
    }
    if (run && timer === undefined) {
      draw();
      timerMs = frameMs;
      timer = setInterval(draw, frameMs);
    }
  };

  doc.addEventListener("visibilitychange", update);
  reducedMotion.addEventListener("change", update);
  return {
    hold(state, scope) {
      const meter = { state, scope, written: new Map<string, string>() };
      held.add(meter);
      update();
      if (timer !== undefined) draw();
      return () => {
        held.delete(meter);
        update();
      };
    },
  };
}
