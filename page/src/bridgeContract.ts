// Generated from resources/bridge_contract.json by cmake/generate_bridge_contract.mjs; do not edit.
import type { CodexCatalogModelInput, CodexCheckReport, CodexConfigStatus, RestartResult, UpdateMetadata } from "./types";

export interface Commands {
  "codex_config_status": { args: Record<string, never>; reply: CodexConfigStatus };
  "apply_codex_config": { args: { apiKey: string; apiBase: string; models: CodexCatalogModelInput[]; }; reply: CodexConfigStatus };
  "install_codex_config": { args: Record<string, never>; reply: CodexConfigStatus };
  "clear_codex_config": { args: Record<string, never>; reply: CodexConfigStatus };
  "restart_codex": { args: Record<string, never>; reply: RestartResult };
  "codex_check_result": { args: Record<string, never>; reply: CodexCheckReport | null };
  "check_desktop_update": { args: { apiBase: string; }; reply: UpdateMetadata | null };
}

export interface Services {
  "bridge.ready": { args: Record<string, never>; reply: null };
  "store.load": { args: { path: string; }; reply: null };
  "store.get": { args: { path: string; key: string; }; reply: unknown };
  "store.set": { args: { path: string; key: string; value: unknown; }; reply: null };
  "store.delete": { args: { path: string; key: string; }; reply: null };
  "opener.open_url": { args: { url: string; }; reply: null };
  "process.exit": { args: { code: number; }; reply: null };
  "process.restart": { args: Record<string, never>; reply: null };
  "updater.download_and_install": { args: { rid: number; }; reply: null };
  "window.hide": { args: Record<string, never>; reply: null };
  "window.start_dragging": { args: Record<string, never>; reply: null };
  "notification.show": { args: { text: string; }; reply: null };
}

export interface Events {
  "codex-config-installed": null;
  "codex-config-cleared": null;
  "codex-config-error": string;
  "codex-check": CodexCheckReport | null;
  "tray-usage-refresh": null;
  "window-focus": null;
  "window-blur": null;
}

export type Calls = Commands & Services;
export type CommandName = keyof Commands;
export type ServiceName = keyof Services;
export type CallName = keyof Calls;
export type EventName = keyof Events;
export type ArgsOf<K extends CallName> = Calls[K]["args"];
export type ReplyOf<K extends CallName> = Calls[K]["reply"];
// A call without arguments may leave them out; any other must pass them.
export type InvokeArgs<K extends CallName> =
  ArgsOf<K> extends Record<string, never> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

// What the bridge offers the page, typed by the contract: a call takes
// exactly its arguments (none may be left out when it has any) and answers
// its reply; a listener gets its event's payload.
export interface TypedBridge {
  windowLabel: string;
  invoke<K extends CallName>(name: K, ...args: InvokeArgs<K>): Promise<ReplyOf<K>>;
  listen<E extends EventName>(event: E, handler: (payload: Events[E]) => void): Promise<() => void>;
}
