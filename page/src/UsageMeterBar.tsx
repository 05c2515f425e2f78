import { useEffect, useRef } from "preact/hooks";
import { createDecorationClock, type DecorationClock } from "./decorationClock";
import { isDecorated } from "./decorations";
import type { UsageMeter } from "./meter";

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

let clock: DecorationClock | undefined;

export function UsageMeterBar({ meter }: { meter: UsageMeter }) {
  const { state } = meter;
  const bar = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // The meter's parent also holds the percentage and the hint that pulse with it.
    const scope = bar.current?.parentElement;
    if (!isDecorated(state) || !scope) return undefined;
    clock ??= createDecorationClock(document, matchMedia("(prefers-reduced-motion: reduce)"), () => performance.now());
    return clock.hold(state, scope);
  }, [state]);
  return (
    <div
      ref={bar}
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
