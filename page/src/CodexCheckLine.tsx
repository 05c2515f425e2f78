// The Codex check's line in the main panel. The check runs natively after
// each apply; its result comes as an event, and a page opened later asks
// for the last one.
import { useEffect, useState } from "preact/hooks";
import type { LumoraBridge } from "./bridge";
import { codexCheckLine } from "./codexCheck";
import type { CodexCheckReport } from "./types";

export function useCodexCheck(bridge: LumoraBridge | undefined): CodexCheckReport | null {
  const [report, setReport] = useState<CodexCheckReport | null>(null);
  useEffect(() => {
    if (!bridge) return;
    let live = true;
    let heard = false;
    let off: (() => void) | null = null;
    void (async () => {
      try {
        const unlisten = await bridge.listen("codex-check", (payload) => {
          heard = true;
          setReport(payload);
        });
        if (!live) return unlisten();
        off = unlisten;
        const last = await bridge.invoke("codex_check_result");
        // an event that came meanwhile is newer than the answer
        if (live && !heard) setReport(last);
      } catch {
        // without the check's calls there is no line to show
      }
    })();
    return () => {
      live = false;
      off?.();
    };
  }, [bridge]);
  return report;
}

export function CodexCheckLine({ bridge = window.__LUMORA_BRIDGE__ }: { bridge?: LumoraBridge }) {
  const line = codexCheckLine(useCodexCheck(bridge));
  if (!line) return null;
  return (
    <div class={`codex-check ${line.kind}`} role="status" title={line.text}>
      {line.text}
    </div>
  );
}
