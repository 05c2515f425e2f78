// Fakes for the native bridge and the service, shared by the unit tests.
import type { LumoraBridge } from "../../src/bridge";
import type { ArgsOf, CallName, EventName, Events, InvokeArgs, ReplyOf } from "../../src/bridgeContract";
import { createService, type Fetch } from "../../src/service";

// A fake native side of one call, typed by the contract.
export type Handler<K extends CallName> = (args: ArgsOf<K>) => ReplyOf<K> | void | Promise<ReplyOf<K> | void>;
type Handlers = { [K in CallName]?: Handler<K> };

export class FakeBridge implements LumoraBridge {
  calls: Array<{ command: CallName; args: unknown }> = [];
  store = new Map<string, unknown>();
  handlers: Handlers = {};
  private listeners = new Map<EventName, Set<(payload: any) => void>>();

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

  async invoke<K extends CallName>(command: K, ...rest: InvokeArgs<K>): Promise<ReplyOf<K>> {
    const args = (rest[0] ?? {}) as ArgsOf<K>;
    this.calls.push({ command, args });
    const handler = this.handlers[command] as Handler<K> | undefined;
    if (!handler) throw new Error(`unknown command ${command}`);
    return (await handler(args)) as ReplyOf<K>;
  }

  async listen<E extends EventName>(event: E, handler: (payload: Events[E]) => void) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(handler);
    return () => void this.listeners.get(event)!.delete(handler);
  }

  emit<E extends EventName>(event: E, payload: Events[E] | null = null) {
    for (const h of this.listeners.get(event) ?? []) h(payload);
  }

  callsOf<K extends CallName>(command: K): ArgsOf<K>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args as ArgsOf<K>);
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
