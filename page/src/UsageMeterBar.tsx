import { useEffect } from "preact/hooks";
import { createAnimationClock, type AnimationClock } from "./animationClock";
import type { UsageMeter, MeterState } from "./meter";

const BOLT = "M9.2 1.2 2.4 13.1h4.7l-1.1 9.7 7.6-13.2H8.8L9.2 1.2Z";

export function Bolt({ class: cls }: { class: string }) {
  return (
    <svg class={cls} viewBox="0 0 16 24" aria-hidden="true">
      <path d={BOLT} fill="currentColor" />
    </svg>
  );
}

/** Fill width: none for "none"/"empty", else the share with a 6 px floor so a sliver stays visible. */
export function fillWidth(meter: UsageMeter): string {
  if (meter.state === "none" || meter.state === "empty") return "0%";
  return `max(${meter.fillPercent.toFixed(3)}%, 6px)`;
}

// States whose bar (and, for "empty", label and warning) carries endless animations.
const DECORATED: readonly MeterState[] = ["ample", "critical", "empty"];

let clock: AnimationClock | undefined;

export function UsageMeterBar({ meter }: { meter: UsageMeter }) {
  const { state } = meter;
  const decorated = DECORATED.includes(state);
  useEffect(() => {
    if (!decorated) return undefined;
    clock ??= createAnimationClock(document);
    return clock.hold();
  }, [decorated]);
  return (
    <div
      class={`meter state-${state}`}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={meter.percent}
      aria-label={`本周剩余 ${meter.displayPercent}`}
    >
      <div class="meter-track">
        {state === "critical" && <span class="meter-spark" />}
        <div class="meter-fill" style={{ width: fillWidth(meter) }}>
          {state === "ample" && meter.fillPercent >= 42 && <Bolt class="meter-bolt" />}
        </div>
        {state === "empty" && <Bolt class="meter-bolt-empty" />}
      </div>
    </div>
  );
}
