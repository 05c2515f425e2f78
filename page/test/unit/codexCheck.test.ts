import { describe, expect, it } from "vitest";
import { codexCheckLine } from "../../src/codexCheck";
import type { CodexCheckReport } from "../../src/types";

const report = (result: CodexCheckReport["result"], message: string): CodexCheckReport => ({
  result,
  codex: result === "no-codex" ? null : "/usr/bin/codex",
  version: result === "no-codex" ? null : "0.9.1",
  message,
});

describe("the Codex check's line", () => {
  it.each<[string, CodexCheckReport | null, ReturnType<typeof codexCheckLine>]>([
    ["a failure, with its version", report("failed", "Codex 0.9.1 未发送 API Key"), { text: "Codex 0.9.1 未发送 API Key", kind: "failed" }],
    ["no Codex, said plainly", report("no-codex", "未找到 Codex（PATH 中没有 codex），未检查"), { text: "未找到 Codex（PATH 中没有 codex），未检查", kind: "no-codex" }],
    ["a pass shows nothing", report("passed", "Codex 0.9.1 可用：请求带有 API Key，发往 /v1/responses，模型 m"), null],
    ["no check, or a clear", null, null],
    ["a failure without a message", report("failed", ""), null],
  ])("%s", (_name, given, expected) => {
    expect(codexCheckLine(given)).toEqual(expected);
  });
});
