// How long the week's allowance lasts at the current pace, from the
// figures of the program's own fetches. The series is kept in memory and
// bounded: at most one sample per fetch and one per few minutes, none older
// than a week, and it starts afresh when the used figure falls (a new week).

export interface UsageSample {
  /** wall-clock time of the fetch, ms */
  at: number;
  used: number;
  remaining: number;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

export const KEEP_MS = 7 * DAY;
/** samples closer than this replace the newest one (focus refreshes come often) */
export const MIN_SPACING_MS = 5 * MINUTE;
/** the pace is the use over at most the last day, so a night counts as much as it should */
export const PACE_WINDOW_MS = DAY;
export const MIN_SPAN_MS = 2 * HOUR;
/** a longer forecast is not shown */
export const HORIZON_MS = 7 * DAY;

/** The series after one more fetch. */
export function addSample(series: readonly UsageSample[], sample: UsageSample): UsageSample[] {
  const last = series[series.length - 1];
  if (last && (sample.used < last.used || sample.at < last.at)) return [sample];
  const kept = series.filter((s) => sample.at - s.at < KEEP_MS);
  // the newest sample moves forward until it is far enough from the one before
  if (kept.length > 1 && kept[kept.length - 1].at - kept[kept.length - 2].at < MIN_SPACING_MS) kept.pop();
  kept.push(sample);
  return kept;
}

/**
 * Time in ms from the newest sample until the allowance runs out at the
 * pace of the last day, or null: less than two hours of figures, no rise,
 * nothing left, or beyond seven days.
 */
export function timeToEmpty(series: readonly UsageSample[]): number | null {
  const newest = series[series.length - 1];
  if (!newest || newest.remaining <= 0) return null;
  const first = series.find((s) => newest.at - s.at <= PACE_WINDOW_MS)!;
  const span = newest.at - first.at;
  const rise = newest.used - first.used;
  if (span < MIN_SPAN_MS || rise <= 0) return null;
  const left = newest.remaining / (rise / span);
  return left <= HORIZON_MS ? left : null;
}

/** "按当前速度约 2 天 5 小时后用尽"; whole hours, or minutes under an hour. */
export function paceText(ms: number): string {
  let span: string;
  if (ms < HOUR) {
    span = `${Math.max(1, Math.floor(ms / MINUTE))} 分钟`;
  } else {
    const hours = Math.floor(ms / HOUR);
    const days = Math.floor(hours / 24);
    const rest = hours % 24;
    span = days === 0 ? `${rest} 小时` : rest === 0 ? `${days} 天` : `${days} 天 ${rest} 小时`;
  }
  return `按当前速度约 ${span}后用尽`;
}
