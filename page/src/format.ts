// Display helpers for the plan line.

const PERIODS: Record<string, string> = { MONTHLY: "月付", YEARLY: "年付", ONCE: "一次性" };

export function periodLabel(period: unknown): string {
  if (typeof period !== "string") return "";
  return PERIODS[period] ?? period;
}

/** Local calendar date as YYYY-MM-DD, or "" when the text is no date. */
export function dateText(value: unknown): string {
  if (value === null || value === undefined || value === "") return "";
  const d = new Date(value as string);
  if (Number.isNaN(d.getTime())) return "";
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
