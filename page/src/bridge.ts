// The page's only way to the native side: the shell injects
// window.__LUMORA_BRIDGE__ before the page's scripts run (docs/bridge.md).
// The names come from the generated contract shared with the native side.
import type { CallName, EventName } from "./bridgeContract";

export type { CallName, EventName };

export interface LumoraBridge {
  windowLabel: string;
  invoke(command: CallName, args?: object): Promise<any>;
  // Names the page knows are EventName; a string stays accepted for callers
  // that keep their subscriptions in a list.
  listen(event: EventName | string, handler: (payload: any) => void): Promise<() => void>;
}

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
