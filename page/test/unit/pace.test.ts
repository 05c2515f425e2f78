import { describe, expect, it } from "vitest";
import { addSample, KEEP_MS, MIN_SPACING_MS, paceText, timeToEmpty, type UsageSample } from "../../src/pace";

const H = 3_600_000;
const T0 = Date.parse("2026-12-07T00:00:00Z");
/** [hours after T0, used, remaining] */
const series = (...rows: Array<[number, number, number]>): UsageSample[] =>
  rows.map(([h, used, remaining]) => ({ at: T0 + h * H, used, remaining }));

describe("time until the allowance runs out", () => {
  it.each<[string, UsageSample[], number | null]>([
    ["no figures", [], null],
    ["one figure", series([0, 100, 900]), null],
    ["less than two hours", series([0, 100, 900], [1.9, 200, 800]), null],
    ["two hours, rising: remaining over the rate", series([0, 100, 900], [2, 300, 700]), 7 * H],
    ["no rise over the day", series([0, 300, 700], [5, 300, 700]), null],
    ["nothing left", series([0, 100, 10], [3, 110, 0]), null],
    ["beyond seven days", series([0, 0, 1_000_000], [2, 1, 999_999]), null],
    ["exactly seven days is shown", series([0, 0, 168], [2, 2, 168]), 168 * H],
    // a busy hour a day ago is outside the window: the last 24 h count
    ["the pace of the last day only", series([0, 0, 1000], [1, 500, 500], [25, 548, 100]), 50 * H],
    ["a span reaching the day's edge counts whole", series([0, 0, 1000], [24, 240, 760]), 76 * H],
  ])("%s", (_name, s, expected) => {
    expect(timeToEmpty(s)).toBe(expected);
  });
});

describe("the kept series", () => {
  const add = (rows: Array<[number, number, number]>) =>
    rows.reduce<UsageSample[]>((kept, [h, used, remaining]) => addSample(kept, { at: T0 + h * H, used, remaining }), []);

  it.each<[string, Array<[number, number, number]>, number[]]>([
    ["one sample per fetch", [[0, 1, 9], [1, 2, 8], [2, 3, 7]], [0, 1, 2]],
    ["starts afresh when the used figure falls (a new week)", [[0, 5, 5], [1, 8, 2], [2, 0, 10]], [2]],
    ["refreshes minutes apart move the newest sample", [[0, 1, 9], [1, 2, 8], [1.02, 3, 7], [1.04, 4, 6]], [0, 1, 1.04]],
    ["nothing older than a week", [[0, 1, 9], [100, 2, 8], [168, 3, 7]], [100, 168]],
  ])("%s", (_name, rows, hours) => {
    expect(add(rows).map((s) => (s.at - T0) / H)).toEqual(hours);
  });

  it("stays bounded when refreshed every minute for two weeks", () => {
    let kept: UsageSample[] = [];
    for (let m = 0; m < 14 * 24 * 60; m++) kept = addSample(kept, { at: T0 + m * 60_000, used: m, remaining: 1e9 });
    expect(kept.length).toBeLessThanOrEqual(KEEP_MS / MIN_SPACING_MS + 2);
    expect(kept[kept.length - 1].at - kept[0].at).toBeLessThan(KEEP_MS);
  });
});

describe("the pace line", () => {
  it.each([
    [(2 * 24 + 5) * H + 50 * 60_000, "按当前速度约 2 天 5 小时后用尽"],
    [3 * 24 * H, "按当前速度约 3 天后用尽"],
    [5 * H + 59 * 60_000, "按当前速度约 5 小时后用尽"],
    [40 * 60_000, "按当前速度约 40 分钟后用尽"],
    [20_000, "按当前速度约 1 分钟后用尽"],
  ])("%d ms reads %s", (ms, text) => {
    expect(paceText(ms)).toBe(text);
  });
});
