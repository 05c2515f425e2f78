// Generated from resources/bridge_contract.json by the native build; do not edit.
import type { CodexCatalogModelInput, CodexConfigStatus, RestartResult, UpdateMetadata } from "./types";

export interface Commands {
  "codex_config_status": { args: Record<string, never>; reply: CodexConfigStatus };
  "apply_codex_config": { args: { apiBase: string; apiKey: string; models: CodexCatalogModelInput[]; }; reply: CodexConfigStatus };
  "install_codex_config": { args: Record<string, never>; reply: CodexConfigStatus };
  "clear_codex_config": { args: Record<string, never>; reply: CodexConfigStatus };
  "restart_codex": { args: Record<string, never>; reply: RestartResult };
  "check_desktop_update": { args: { apiBase: string; }; reply: UpdateMetadata | null };
}

export interface Services {
  "bridge.ready": { args: Record<string, never>; reply: unknown };
  "store.load": { args: { path: string; }; reply: unknown };
  "store.get": { args: { key: string; path: string; }; reply: unknown };
  "store.set": { args: { key: string; path: string; value: unknown; }; reply: unknown };
  "store.delete": { args: { key: string; path: string; }; reply: unknown };
  "opener.open_url": { args: { url: string; }; reply: unknown };
  "process.exit": { args: Record<string, never>; reply: unknown };
  "process.restart": { args: Record<string, never>; reply: unknown };
  "updater.download_and_install": { args: { rid: number; }; reply: unknown };
  "window.hide": { args: Record<string, never>; reply: unknown };
  "window.start_dragging": { args: Record<string, never>; reply: unknown };
  "notification.show": { args: { text: string; }; reply: unknown };
}

export interface Events {
  "codex-config-installed": null;
  "codex-config-cleared": null;
  "codex-config-error": string;
  "tray-usage-refresh": null;
  "window-focus": null;
  "window-blur": null;
}

export type CommandName = keyof Commands;
export type ServiceName = keyof Services;
export type CallName = CommandName | ServiceName;
export type EventName = keyof Events;

// The shell services each window's page may call.
export const servicesOf = {
  "main": ["bridge.ready", "store.load", "store.get", "store.set", "store.delete", "opener.open_url", "process.exit", "process.restart", "updater.download_and_install", "window.hide", "window.start_dragging", "notification.show"],
  "tray-panel": ["bridge.ready", "store.load", "store.get", "store.set", "store.delete", "window.hide"],
} as const satisfies Record<string, readonly ServiceName[]>;
