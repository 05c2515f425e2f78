// The page's only way to the native side: the shell injects
// window.__LUMORA_BRIDGE__ before the page's scripts run (docs/bridge.md).
// Its calls and events are typed by the generated contract shared with the
// native side: a call takes exactly its arguments and answers its reply.
import type { CallName, EventName, TypedBridge } from "./bridgeContract";

export type { CallName, EventName };

export type LumoraBridge = TypedBridge;

declare global {
  interface Window {
    __LUMORA_BRIDGE__?: LumoraBridge;
  }
}

export function getBridge(): LumoraBridge {
  const bridge = window.__LUMORA_BRIDGE__;
  if (!bridge) throw new Error("native bridge missing");
  return bridge;
}

/** The text of any failure, as the status line shows it ("" when it has none). */
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e === null || e === undefined) return "";
  return typeof e === "string" ? e : String(e);
}

export const SETTINGS_STORE = "lumora.json";
