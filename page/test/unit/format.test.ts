import { describe, expect, it } from "vitest";
import { dateText, periodLabel } from "../../src/format";

describe("plan line texts", () => {
  it.each([
    ["MONTHLY", "月付"],
    ["YEARLY", "年付"],
    ["ONCE", "一次性"],
    ["WEEKLY", "WEEKLY"],
    ["", ""],
    [null, ""],
  ])("period %s → %s", (period, label) => {
    expect(periodLabel(period)).toBe(label);
  });

  it.each([
    ["2027-01-05T12:00:00", "2027-01-05"],
    ["2027/3/9", "2027-03-09"],
    ["not a date", ""],
    ["", ""],
    [null, ""],
  ])("end date %s → %s", (value, text) => {
    expect(dateText(value)).toBe(text);
  });
});
