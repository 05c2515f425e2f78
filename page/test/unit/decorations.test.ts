import { describe, expect, it } from "vitest";
import { decorationValues } from "../../src/decorations";

const at = (state: Parameters<typeof decorationValues>[0], ms: number) => Object.fromEntries(decorationValues(state, ms));

describe("meter decorations", () => {
  // The keyframes the decorations had as CSS animations: pulses rest at 0,
  // reach 1 at half their period and come back; sweeps cross in the first
  // 60 % of the period and stay out of sight for the rest.
  it.each([
    ["ample", 0, { "--ample-sheen": "0.000", "--ample-bolt": "0.000" }],
    ["ample", 1800, { "--ample-bolt": "1.000" }],
    ["ample", 900, { "--ample-bolt": "0.500" }],
    ["ample", 2880, { "--ample-sheen": "1.000" }],
    ["ample", 1440, { "--ample-sheen": "0.500" }],
    ["ample", 4000, { "--ample-sheen": "1.000" }],
    ["ample", 4800 + 1440, { "--ample-sheen": "0.500" }],
    ["critical", 800, { "--critical-spark": "1.000" }],
    ["critical", 1600, { "--critical-spark": "0.000" }],
    ["critical", 600, { "--critical-glow": "0.500" }],
    ["critical", 1200, { "--critical-glow": "1.000" }],
    ["empty", 800, { "--empty-pulse": "1.000" }],
    ["empty", 660, { "--empty-flash": "0.500" }],
    ["empty", 1800, { "--empty-flash": "1.000", "--empty-bolt": "0.000" }],
  ] as const)("%s at %i ms", (state, ms, expected) => {
    expect(at(state, ms)).toMatchObject(expected);
  });

  it("eases in and out: slow at the ends, fast in the middle", () => {
    const bolt = (ms: number) => Number(at("ample", ms)["--ample-bolt"]);
    expect(bolt(90)).toBeLessThan(0.05);
    expect(bolt(990) - bolt(810)).toBeGreaterThan(0.15);
    expect(bolt(1800) - bolt(1710)).toBeLessThan(0.02);
    expect(bolt(1800 + 500)).toBeCloseTo(bolt(1800 - 500), 3);
  });
});
