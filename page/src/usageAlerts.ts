// When the week's allowance runs short, one desktop notification per
// crossing into a worse state. The last state notified is kept in the
// settings store so that a restart does not announce it again; it is
// forgotten when the allowance recovers (a purchase, a new week), and a
// recovery straight from an announced state to ample is announced once.
import { formatTokens, type MeterState, type UsageMeter } from "./meter";

export type AlertState = Extract<MeterState, "low" | "critical" | "empty">;

/** Settings store key of the last state notified. */
export const NOTIFIED_KEY = "notifiedUsageState";

const SEVERITY: Record<AlertState, number> = { low: 1, critical: 2, empty: 3 };

export const isAlertState = (v: unknown): v is AlertState => typeof v === "string" && Object.hasOwn(SEVERITY, v);

export interface AlertDecision {
  /** the state to announce now, if any; "recovered" for the allowance's return */
  notify: AlertState | "recovered" | null;
  /** what the store holds afterwards */
  notified: AlertState | null;
}

/**
 * `notified` is the store's value, `state` the meter's state after a refresh.
 * A state without a quota ("none") says nothing about the allowance and
 * leaves everything as it was.
 */
export function decideAlert(notified: AlertState | null, state: MeterState): AlertDecision {
  if (state === "none") return { notify: null, notified };
  if (!isAlertState(state)) return { notify: state === "ample" && notified !== null ? "recovered" : null, notified: null };
  const worse = notified === null || SEVERITY[state] > SEVERITY[notified];
  // a partial recovery (empty to critical after a small purchase) re-arms the worse state
  return { notify: worse ? state : null, notified: state };
}

export function alertText(meter: UsageMeter): string {
  switch (meter.state) {
    case "ample":
      return "本周额度已恢复";
    case "low":
      return `本周额度余量偏低：剩余 ${meter.displayPercent}（${formatTokens(meter.remaining)}）`;
    case "critical":
      return `本周额度即将用尽：剩余 ${meter.displayPercent}`;
    default:
      return "本周额度已用尽";
  }
}
