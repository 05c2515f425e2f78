// Client of the relay service, the settings store and the page-side
// operations that combine a service call with native commands.
import { errorText, SETTINGS_STORE, type LumoraBridge } from "./bridge";
import type {
  CodexCatalogModelInput,
  CodexConfigStatus,
  RestartResult,
  UsageRecord,
} from "./types";

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

export interface ServiceDeps {
  baseUrl: string;
  fetch: Fetch;
  bridge: LumoraBridge;
}

interface Envelope {
  data?: any;
  error?: unknown;
}

export interface TicketInfo {
  ticketId: string;
  deviceUrl: string;
}

export interface SettingsStore {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
}

const isOk = (res: Response) => res.status >= 200 && res.status < 300;

/** A failed usage fetch; a 429 carries how long the service asked us to wait. */
export class UsageFetchError extends Error {
  constructor(message: string, readonly retryAfterMs?: number) {
    super(message);
  }
}

/** Retry-After as a wait in ms: delay-seconds or an HTTP date; undefined when absent or unreadable. */
export function retryAfterMs(header: string | null, nowMs: number): number | undefined {
  if (header === null) return undefined;
  const text = header.trim();
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const at = Date.parse(text);
  return Number.isNaN(at) ? undefined : Math.max(0, at - nowMs);
}

/** The service's own error text wins over the built-in one. */
export function failureText(body: Envelope, fallback: string): string {
  return typeof body.error === "string" && body.error !== "" ? body.error : fallback;
}

// Every reply is parsed as JSON before anything else is looked at; a body
// that is not JSON fails with the parser's text.
async function readEnvelope(res: Response): Promise<Envelope> {
  const body: unknown = await res.json();
  return body !== null && typeof body === "object" ? (body as Envelope) : {};
}

const present = (v: unknown): boolean => v !== undefined && v !== null;

function trimmedField(entry: Record<string, unknown>, key: string): string {
  const v = entry[key];
  if (!present(v)) return "";
  if (typeof v !== "string") throw new TypeError(`模型字段 ${key} 不是文本`);
  return v.trim();
}

/** Normalises the service's model list for `apply_codex_config`. */
export function normaliseModels(data: unknown): CodexCatalogModelInput[] {
  const list = present(data) ? data : [];
  if (!Array.isArray(list)) throw new TypeError("模型列表不是数组");
  const seen = new Set<string>();
  const out: CodexCatalogModelInput[] = [];
  list.forEach((raw, i) => {
    if (raw === null || typeof raw !== "object" || Array.isArray(raw)) {
      throw new TypeError("模型条目不是对象");
    }
    const entry = raw as Record<string, unknown>;
    const slug = trimmedField(entry, "slug");
    const displayName = trimmedField(entry, "displayName");
    const description = trimmedField(entry, "description");
    const modality = trimmedField(entry, "modality");
    if (slug === "" || seen.has(slug)) return;
    seen.add(slug);
    const model: CodexCatalogModelInput = {
      slug,
      displayName: displayName || slug,
      sortOrder: typeof entry.sortOrder === "number" ? entry.sortOrder : i,
    };
    if (description) model.description = description;
    if (modality) model.modality = modality;
    out.push(model);
  });
  // Array sort is stable: equal sort orders keep their order of arrival.
  return out.sort((a, b) => a.sortOrder - b.sortOrder);
}

/** Only web addresses are handed to the browser. */
export function isWebUrl(url: unknown): url is string {
  if (typeof url !== "string") return false;
  try {
    const { protocol } = new URL(url);
    return protocol === "https:" || protocol === "http:";
  } catch {
    return false;
  }
}

export function createService({ baseUrl, fetch, bridge }: ServiceDeps) {
  const url = (path: string) => baseUrl + path;

  // The store file is read once; the native side keeps it, and saves every
  // change, for both windows. A load that failed is tried again next time.
  let settingsStore: Promise<SettingsStore> | null = null;
  function loadSettingsStore(): Promise<SettingsStore> {
    settingsStore ??= openSettingsStore().catch((e: unknown) => {
      settingsStore = null;
      throw e;
    });
    return settingsStore;
  }

  async function openSettingsStore(): Promise<SettingsStore> {
    await bridge.invoke("store.load", { path: SETTINGS_STORE });
    return {
      get: async (key) => (await bridge.invoke("store.get", { path: SETTINGS_STORE, key })) ?? null,
      set: async (key, value) => {
        await bridge.invoke("store.set", { path: SETTINGS_STORE, key, value });
      },
      delete: async (key) => {
        await bridge.invoke("store.delete", { path: SETTINGS_STORE, key });
      },
    };
  }

  async function readApiKey(): Promise<string | null> {
    const value = await (await loadSettingsStore()).get("apiKey");
    return typeof value === "string" && value !== "" ? value : null;
  }

  async function fetchUsage(apiKey: string): Promise<UsageRecord | null> {
    const res = await fetch(url("/api/codex/usage"), { headers: { "x-api-key": apiKey } });
    // a 429 from a proxy may come without a JSON body; its wait counts all the same
    const wait = res.status === 429 ? retryAfterMs(res.headers.get("Retry-After"), Date.now()) : undefined;
    let body: Envelope;
    try {
      body = await readEnvelope(res);
    } catch (e) {
      throw wait === undefined ? e : new UsageFetchError(errorText(e), wait);
    }
    if (!isOk(res)) throw new UsageFetchError(failureText(body, "用量查询失败"), wait);
    return body.data ?? null;
  }

  async function fetchModelList(apiKey: string): Promise<CodexCatalogModelInput[]> {
    const res = await fetch(url("/api/codex/desktop/models"), { headers: { "x-api-key": apiKey } });
    const body = await readEnvelope(res);
    if (!isOk(res)) throw new Error(failureText(body, "模型列表加载失败"));
    return normaliseModels(body.data);
  }

  async function createTicket(): Promise<TicketInfo> {
    const res = await fetch(url("/api/codex/auth/wechat/ticket"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ client: "desktop" }),
    });
    const body = await readEnvelope(res);
    const data: any = body.data;
    if (!present(data)) throw new Error(failureText(body, "创建登录凭证失败"));
    return { ticketId: String(data.ticketId ?? ""), deviceUrl: data.deviceUrl };
  }

  /** The ticket's status, or the text to show when it is no longer valid. */
  async function fetchTicket(ticketId: string): Promise<{ status?: unknown } | { failure: string }> {
    const res = await fetch(url(`/api/codex/auth/wechat/ticket/${encodeURIComponent(ticketId)}`));
    const body = await readEnvelope(res);
    const data: any = body.data;
    if (!isOk(res) || !present(data)) {
      return { failure: failureText(body, "登录凭证已失效，请重新点「一键授权登录」") };
    }
    return { status: data.status };
  }

  async function claimTicket(ticketId: string): Promise<Envelope> {
    const res = await fetch(url(`/api/codex/auth/wechat/ticket/${encodeURIComponent(ticketId)}/claim`), {
      method: "POST",
    });
    return readEnvelope(res);
  }

  async function cancelTicket(ticketId: string): Promise<void> {
    try {
      await fetch(url(`/api/codex/auth/wechat/ticket/${encodeURIComponent(ticketId)}/cancel`), {
        method: "POST",
      });
    } catch {
      // the outcome of a cancel is of no interest
    }
  }

  async function requestPurchaseUrl(apiKey: string): Promise<string> {
    const res = await fetch(url("/api/codex/auth/browser-bridge"), {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-api-key": apiKey },
      body: JSON.stringify({ next: "/user/plans", client: "desktop-buy" }),
    });
    const body = await readEnvelope(res);
    const link = body.data?.url;
    if (typeof link !== "string" || link === "") throw new Error(failureText(body, "创建购买链接失败"));
    return link;
  }

  async function openInBrowser(address: unknown): Promise<void> {
    if (!isWebUrl(address)) throw new Error("链接无效");
    await bridge.invoke("opener.open_url", { url: address });
  }

  async function applyWithServiceModels(apiKey: string): Promise<CodexConfigStatus> {
    const models = await fetchModelList(apiKey);
    return bridge.invoke("apply_codex_config", { apiKey, apiBase: baseUrl, models });
  }

  async function restartCodexMessage(): Promise<string> {
    try {
      const reply: RestartResult = await bridge.invoke("restart_codex");
      return reply?.message ?? "";
    } catch (e) {
      return errorText(e);
    }
  }

  async function applyAndRestart(apiKey: string): Promise<string> {
    const status = await applyWithServiceModels(apiKey);
    if (!status.applied) return "订阅有效，但 Codex 配置未生效";
    return (await restartCodexMessage()) + modelCountSuffix(status);
  }

  return {
    baseUrl,
    purchaseFallbackUrl: url("/user/plans"),
    loadSettingsStore,
    readApiKey,
    fetchUsage,
    fetchModelList,
    createTicket,
    fetchTicket,
    claimTicket,
    cancelTicket,
    requestPurchaseUrl,
    openInBrowser,
    applyWithServiceModels,
    restartCodexMessage,
    applyAndRestart,
  };
}

export type Service = ReturnType<typeof createService>;

export function modelCountSuffix(status: Pick<CodexConfigStatus, "modelCount"> | null | undefined): string {
  const count = Number(status?.modelCount ?? 0);
  return count > 0 ? ` · 已注入 ${count} 个模型` : "";
}
