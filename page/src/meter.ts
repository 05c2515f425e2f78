// The week's allowance as a meter: state, percentage and warning texts.
import type { UsageRecord } from "./types";

export type MeterState = "none" | "empty" | "critical" | "low" | "ok" | "ample";

export interface UsageMeter {
  used: number;
  quota: number;
  remaining: number;
  fillPercent: number;
  percent: number;
  displayPercent: string;
  state: MeterState;
}

const missing = (v: unknown) => v === undefined || v === null;

/** Numeric reading of a service field: missing, null or not finite is 0. */
export function readNumber(v: unknown): number {
  if (missing(v)) return 0;
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

/** The first of the values that is present (a present 0 counts). */
function firstPresent(...values: unknown[]): unknown {
  return values.find((v) => !missing(v));
}

export const usedOf = (r: UsageRecord) => firstPresent(r.periodUsed, r.totalUsed);
export const quotaOf = (r: UsageRecord) => firstPresent(r.periodQuota, r.plan?.tokenQuota, r.totalGranted);

export function computeUsageMeter(record: UsageRecord): UsageMeter {
  const used = readNumber(usedOf(record));
  const quota = Math.max(0, readNumber(quotaOf(record)));
  const remaining = Math.max(0, readNumber(record.balance));
  if (quota <= 0) {
    return { used, quota: 0, remaining, fillPercent: 0, percent: 0, displayPercent: "—", state: "none" };
  }
  const ratio = Math.min(1, remaining / quota);
  let percent: number;
  let displayPercent: string;
  if (remaining === 0) {
    [percent, displayPercent] = [0, "0%"];
  } else if (ratio < 0.01) {
    [percent, displayPercent] = [1, "<1%"];
  } else if (remaining < quota && ratio >= 0.995) {
    // a share that is not the whole quota never shows 100%
    [percent, displayPercent] = [99, "99%"];
  } else {
    percent = Math.round(ratio * 100);
    displayPercent = `${percent}%`;
  }
  let state: MeterState;
  if (remaining === 0) state = "empty";
  else if (ratio < 0.12) state = "critical";
  else if (ratio < 0.28) state = "low";
  else if (ratio >= 0.55) state = "ample";
  else state = "ok";
  return { used, quota, remaining, fillPercent: ratio * 100, percent, displayPercent, state };
}

export function formatTokens(value: unknown): string {
  const n = missing(value) ? 0 : Number(value);
  if (!Number.isFinite(n)) return "0";
  // toFixed picks the nearest one-decimal value, the larger one on a tie
  if (n >= 1_000_000) return (n % 1_000_000 === 0 ? String(n / 1_000_000) : (n / 1_000_000).toFixed(1)) + "M";
  if (n >= 10_000) return (n % 1_000 === 0 ? String(n / 1_000) : (n / 1_000).toFixed(1)) + "K";
  return n.toLocaleString();
}

const HINTS: Partial<Record<MeterState, string>> = {
  low: "余量偏低",
  critical: "即将用尽",
  empty: "额度已用尽",
  none: "暂无周额度",
};

export function usageHint(state: MeterState): string | undefined {
  return HINTS[state];
}
