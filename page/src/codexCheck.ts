// What the main panel says of the Codex check: a failure, or that no Codex
// was found; a pass, or no check, says nothing.
import type { CodexCheckReport } from "./types";

export interface CodexCheckLineText {
  text: string;
  kind: "failed" | "no-codex";
}

export function codexCheckLine(report: CodexCheckReport | null | undefined): CodexCheckLineText | null {
  if (!report || typeof report.message !== "string" || report.message === "") return null;
  if (report.result === "failed") return { text: report.message, kind: "failed" };
  if (report.result === "no-codex") return { text: report.message, kind: "no-codex" };
  return null;
}
