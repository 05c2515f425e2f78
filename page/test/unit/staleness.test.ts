import { describe, expect, it } from "vitest";
import { STALE_AFTER_MS, staleness } from "../../src/staleness";

// local times, so that the label's clock reads as written
const at = (text: string) => new Date(text).getTime();
const FETCHED = at("2026-12-07T14:05:30");

describe("stale figures", () => {
  it.each<[string, number | null, boolean, number, string | null, number | null]>([
    ["nothing fetched yet", null, false, FETCHED, null, null],
    ["fresh: changes when two refresh periods are over", FETCHED, false, FETCHED + 60_000, null, FETCHED + STALE_AFTER_MS],
    ["just under two periods", FETCHED, false, FETCHED + STALE_AFTER_MS - 1, null, FETCHED + STALE_AFTER_MS],
    ["two periods old", FETCHED, false, FETCHED + STALE_AFTER_MS, "更新于 14:05", at("2026-12-08T00:00:00")],
    ["the last attempt failed, however recent", FETCHED, true, FETCHED + 1000, "更新于 14:05", at("2026-12-08T00:00:00")],
    ["fetched another day names the day", FETCHED, true, at("2026-12-08T09:00:00"), "更新于 12-07 14:05", at("2026-12-09T00:00:00")],
  ])("%s", (_name, fetchedAt, failed, now, label, changesAt) => {
    expect(staleness({ fetchedAt, failed }, now)).toEqual({ label, changesAt });
  });
});
