// Fakes for the native bridge and the service, shared by the unit tests.
import type { LumoraBridge } from "../../src/bridge";
import { createService, type Fetch } from "../../src/service";

export type Handler = (args: any) => any;

export class FakeBridge implements LumoraBridge {
  calls: Array<{ command: string; args: any }> = [];
  store = new Map<string, unknown>();
  handlers: Record<string, Handler> = {};
  private listeners = new Map<string, Set<(payload: any) => void>>();

  constructor(public windowLabel = "main") {
    this.handlers = {
      "store.load": () => null,
      "store.get": ({ key }) => (this.store.has(key) ? this.store.get(key) : null),
      "store.set": ({ key, value }) => void this.store.set(key, value),
      "store.delete": ({ key }) => void this.store.delete(key),
      "opener.open_url": () => null,
      "bridge.ready": () => null,
      codex_config_status: () => status(false),
      check_desktop_update: () => null,
      restart_codex: () => ({ killed: true, started: true, message: "已重启 Codex" }),
      clear_codex_config: () => status(false),
      apply_codex_config: ({ models }) => status(true, models.length),
    };
  }

  async invoke(command: string, args: object = {}): Promise<any> {
    this.calls.push({ command, args });
    const handler = this.handlers[command];
    if (!handler) throw new Error(`unknown command ${command}`);
    return handler(args);
  }

  async listen(event: string, handler: (payload: any) => void) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(handler);
    return () => void this.listeners.get(event)!.delete(handler);
  }

  emit(event: string, payload: unknown = null) {
    for (const h of this.listeners.get(event) ?? []) h(payload);
  }

  callsOf(command: string) {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }
}

export function status(applied: boolean, modelCount = 0) {
  return { applied, codexHome: "/home/u/.codex", baseUrl: null, hasBackup: applied, modelProvider: null, modelCount };
}

export type Reply = { status?: number; body?: unknown; raw?: string; headers?: Record<string, string> } | Error;
export type Route = (init: RequestInit | undefined, url: string) => Reply | Promise<Reply>;

/** A fetch answering from a table keyed by "METHOD /path"; unknown routes answer 404. */
export class FakeFetch {
  requests: Array<{ method: string; path: string; init?: RequestInit }> = [];
  routes: Record<string, Route> = {};

  fetch: Fetch = async (input, init) => {
    const url = new URL(input);
    const method = init?.method ?? "GET";
    const key = `${method} ${url.pathname}`;
    this.requests.push({ method, path: url.pathname, init });
    const route = this.routes[key];
    const reply = route ? await route(init, input) : { status: 404, body: { error: "not found" } };
    if (reply instanceof Error) throw reply;
    const text = reply.raw ?? JSON.stringify(reply.body ?? {});
    return new Response(text, { status: reply.status ?? 200, headers: { "Content-Type": "application/json", ...reply.headers } });
  };

  count(key: string) {
    return this.requests.filter((r) => `${r.method} ${r.path}` === key).length;
  }
}

export const BASE = "https://relay.example";

export function makeService(bridge = new FakeBridge(), net = new FakeFetch()) {
  return { bridge, net, service: createService({ baseUrl: BASE, fetch: net.fetch, bridge }) };
}
