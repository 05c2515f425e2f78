// The meter's endless decorations as cycles over time. Each cycle is one
// number from 0 to 1 in a custom property on the element around the meter;
// the style sheet draws the sheen, bolt, spark and glows from it, between
// the two ends each decoration has. They are not CSS animations: any running
// or stepped web animation keeps the engine's display link waking both
// processes 30 to 60 times a second, while a property written a few times a
// second costs only those few redraws.
import bezier from "bezier-easing";
import type { MeterState } from "./meter";

// CSS `ease-in-out`, between the two ends of each half of a pulse and over a sweep.
const easeInOut = bezier(0.42, 0, 0.58, 1);

/** Where a cycle is (0 to 1 through its period) → how far the decoration is from its rest end. */
type Shape = (phase: number) => number;

/** Out to the far end at half the period and back. */
const pulse: Shape = (phase) => easeInOut(phase < 0.5 ? phase * 2 : 2 - phase * 2);

/** Across in the first 60 % of the period, then out of sight until the next one. */
const sweep: Shape = (phase) => (phase < 0.6 ? easeInOut(phase / 0.6) : 1);

interface Cycle {
  readonly property: `--${string}`;
  readonly periodMs: number;
  readonly shape: Shape;
}

export type DecoratedState = Extract<MeterState, "ample" | "critical" | "empty">;

// Time between frames per state: a quarter of the state's shortest pulse,
// the fewest frames that still show it swell and fade. Every frame costs
// the engine several milliseconds of CPU, so "ample", whose cycles are
// slow, is drawn half as often as the others.
const FRAME_MS: Readonly<Record<DecoratedState, number>> = { ample: 800, critical: 400, empty: 400 };

export const frameInterval = (state: DecoratedState): number => FRAME_MS[state];

const DECORATION_CYCLES: Readonly<Record<DecoratedState, readonly Cycle[]>> = {
  ample: [
    { property: "--ample-sheen", periodMs: 4800, shape: sweep },
    { property: "--ample-bolt", periodMs: 3600, shape: pulse },
  ],
  critical: [
    { property: "--critical-spark", periodMs: 1600, shape: pulse },
    { property: "--critical-glow", periodMs: 2400, shape: pulse },
  ],
  empty: [
    // the red over the track and its outline glow
    { property: "--empty-pulse", periodMs: 1600, shape: pulse },
    { property: "--empty-flash", periodMs: 2200, shape: sweep },
    // the bolt, the percentage label and the warning text
    { property: "--empty-bolt", periodMs: 1800, shape: pulse },
  ],
};

export const isDecorated = (state: MeterState): state is DecoratedState => Object.hasOwn(DECORATION_CYCLES, state);

/**
 * Each cycle's value at `nowMs` on the document's clock, to three places: a
 * change smaller than that is not drawn, so a decoration at rest costs no
 * redraw.
 */
export function decorationValues(state: DecoratedState, nowMs: number): Array<[string, string]> {
  return DECORATION_CYCLES[state].map(({ property, periodMs, shape }) => {
    const phase = (nowMs % periodMs) / periodMs;
    return [property, shape(phase).toFixed(3)];
  });
}
