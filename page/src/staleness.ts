// Old figures must look old: the figures on screen are stale when the last
// successful usage fetch is older than two refresh periods, or when the
// last attempt failed. A successful fetch makes them fresh again.
import { BASE_INTERVAL_MS } from "./refreshSchedule";

export const STALE_AFTER_MS = 2 * BASE_INTERVAL_MS;

export interface FetchRecord {
  /** wall-clock time of the last successful fetch, null before the first */
  fetchedAt: number | null;
  /** the last attempt failed */
  failed: boolean;
}

export const noFetchYet: FetchRecord = { fetchedAt: null, failed: false };

export interface Staleness {
  /** "更新于 14:05" while stale, null while fresh */
  label: string | null;
  /** when the answer changes by time alone, null when it does not */
  changesAt: number | null;
}

const pad = (n: number) => String(n).padStart(2, "0");

/** The fetch time in local time; the date too when it was not today. */
export function fetchedAtText(fetchedAt: number, now: number): string {
  const at = new Date(fetchedAt);
  const today = new Date(now);
  const time = `${pad(at.getHours())}:${pad(at.getMinutes())}`;
  const sameDay =
    at.getFullYear() === today.getFullYear() && at.getMonth() === today.getMonth() && at.getDate() === today.getDate();
  return sameDay ? `更新于 ${time}` : `更新于 ${pad(at.getMonth() + 1)}-${pad(at.getDate())} ${time}`;
}

export function staleness(record: FetchRecord, now: number): Staleness {
  const { fetchedAt, failed } = record;
  if (fetchedAt === null) return { label: null, changesAt: null };
  const staleAt = fetchedAt + STALE_AFTER_MS;
  if (failed || now >= staleAt) {
    // the label names the day once midnight has passed
    const midnight = new Date(now);
    midnight.setHours(24, 0, 0, 0);
    return { label: fetchedAtText(fetchedAt, now), changesAt: midnight.getTime() };
  }
  return { label: null, changesAt: staleAt };
}
