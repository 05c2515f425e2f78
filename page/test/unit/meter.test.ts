import { describe, expect, it } from "vitest";
import { computeUsageMeter, formatTokens, usageHint } from "../../src/meter";
import { fillWidth } from "../../src/UsageMeterBar";

describe("computeUsageMeter", () => {
  const cases: Array<[string, object, { percent: number; displayPercent: string; state: string }]> = [
    ["no quota anywhere", { balance: 100 }, { percent: 0, displayPercent: "—", state: "none" }],
    ["quota fields all zero", { periodQuota: 0, balance: 5 }, { percent: 0, displayPercent: "—", state: "none" }],
    ["balance 0 with a quota", { periodQuota: 1000, balance: 0 }, { percent: 0, displayPercent: "0%", state: "empty" }],
    ["5 of 1000", { periodQuota: 1000, balance: 5 }, { percent: 1, displayPercent: "<1%", state: "critical" }],
    ["995 of 1000", { periodQuota: 1000, balance: 995 }, { percent: 99, displayPercent: "99%", state: "ample" }],
    ["999.9 of 1000", { periodQuota: 1000, balance: 999.9 }, { percent: 99, displayPercent: "99%", state: "ample" }],
    ["1000 of 1000", { periodQuota: 1000, balance: 1000 }, { percent: 100, displayPercent: "100%", state: "ample" }],
    ["1500 of 1000 is capped", { periodQuota: 1000, balance: 1500 }, { percent: 100, displayPercent: "100%", state: "ample" }],
    ["ratio exactly 0.12 is low", { periodQuota: 100, balance: 12 }, { percent: 12, displayPercent: "12%", state: "low" }],
    ["just under 0.12 is critical", { periodQuota: 10000, balance: 1199 }, { percent: 12, displayPercent: "12%", state: "critical" }],
    ["ratio exactly 0.28 is ok", { periodQuota: 100, balance: 28 }, { percent: 28, displayPercent: "28%", state: "ok" }],
    ["ratio exactly 0.55 is ample", { periodQuota: 100, balance: 55 }, { percent: 55, displayPercent: "55%", state: "ample" }],
    ["just under 0.55 is ok", { periodQuota: 10000, balance: 5499 }, { percent: 55, displayPercent: "55%", state: "ok" }],
    ["halves round up", { periodQuota: 1000, balance: 125 }, { percent: 13, displayPercent: "13%", state: "low" }],
    ["quota from the plan", { plan: { tokenQuota: 200 }, balance: 50 }, { percent: 25, displayPercent: "25%", state: "low" }],
    ["quota from totalGranted", { totalGranted: "400", balance: "100" }, { percent: 25, displayPercent: "25%", state: "low" }],
    ["numeric string balance", { periodQuota: 10000, balance: "2500" }, { percent: 25, displayPercent: "25%", state: "low" }],
    ["non-numeric balance reads 0", { periodQuota: 10000, balance: "abc" }, { percent: 0, displayPercent: "0%", state: "empty" }],
    ["negative balance reads as 0", { periodQuota: 100, balance: -5 }, { percent: 0, displayPercent: "0%", state: "empty" }],
  ];
  it.each(cases)("%s", (_name, record, expected) => {
    expect(computeUsageMeter(record)).toMatchObject(expected);
  });

  it("takes a present periodUsed of 0 over totalUsed", () => {
    expect(computeUsageMeter({ periodUsed: 0, totalUsed: 500 }).used).toBe(0);
    expect(computeUsageMeter({ periodUsed: null, totalUsed: 500 }).used).toBe(500);
  });

  it("takes the first present quota even when it is 0", () => {
    expect(computeUsageMeter({ periodQuota: 0, plan: { tokenQuota: 100 }, balance: 50 }).state).toBe("none");
    expect(computeUsageMeter({ periodQuota: null, plan: { tokenQuota: 100 }, balance: 50 }).quota).toBe(100);
  });

  it("keeps fillPercent unrounded and the 6 px floor in the bar", () => {
    const meter = computeUsageMeter({ periodQuota: 1000, balance: 5 });
    expect(meter.fillPercent).toBeCloseTo(0.5);
    expect(fillWidth(meter)).toBe("max(0.500%, 6px)");
    expect(fillWidth(computeUsageMeter({ periodQuota: 1000, balance: 0 }))).toBe("0%");
    expect(fillWidth(computeUsageMeter({ balance: 10 }))).toBe("0%");
    expect(fillWidth(computeUsageMeter({ periodQuota: 3, balance: 2 }))).toBe("max(66.667%, 6px)");
  });
});

describe("formatTokens", () => {
  it.each([
    [undefined, "0"],
    [null, "0"],
    ["abc", "0"],
    [Infinity, "0"],
    [0, "0"],
    [9999, "9,999"],
    [10000, "10K"],
    [12345, "12.3K"],
    [10049, "10.0K"],
    [999999, "1000.0K"],
    [1000000, "1M"],
    [1500000, "1.5M"],
    [123456789, "123.5M"],
    ["25000", "25K"],
    [2000000, "2M"],
  ])("%s → %s", (value, text) => {
    expect(formatTokens(value)).toBe(text);
  });
});

describe("usageHint", () => {
  it.each([
    ["low", "余量偏低"],
    ["critical", "即将用尽"],
    ["empty", "额度已用尽"],
    ["none", "暂无周额度"],
    ["ok", undefined],
    ["ample", undefined],
  ] as const)("%s", (state, text) => {
    expect(usageHint(state)).toBe(text);
  });
});
