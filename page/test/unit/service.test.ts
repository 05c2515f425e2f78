import { describe, expect, it } from "vitest";
import { isWebUrl, normaliseModels } from "../../src/service";
import { BASE, makeService, status } from "./fakes";

describe("fetchModelList normalisation", () => {
  it("trims, skips empty and repeated slugs, and sorts stably", () => {
    const models = normaliseModels([
      { slug: " a " },
      { slug: "a", displayName: "dup" },
      { slug: "" },
      { slug: "b", sortOrder: 0 },
    ]);
    expect(models).toEqual([
      { slug: "a", displayName: "a", sortOrder: 0 },
      { slug: "b", displayName: "b", sortOrder: 0 },
    ]);
  });

  it("keeps only numeric sort orders and non-empty optional texts", () => {
    const models = normaliseModels([
      { slug: "x", sortOrder: "3", displayName: "  ", description: " d ", modality: "" },
      { slug: "y", sortOrder: -1, displayName: " Y ", description: null, modality: " text " },
    ]);
    expect(models).toEqual([
      { slug: "y", displayName: "Y", sortOrder: -1, modality: "text" },
      { slug: "x", displayName: "x", sortOrder: 0, description: "d" },
    ]);
  });

  it("treats a missing list as empty", () => {
    expect(normaliseModels(undefined)).toEqual([]);
    expect(normaliseModels(null)).toEqual([]);
  });

  it.each([
    ["an entry that is not an object", [3]],
    ["a slug that is not text", [{ slug: 5 }]],
    ["a display name that is not text", [{ slug: "a", displayName: {} }]],
  ])("fails with a type error for %s", (_name, data) => {
    expect(() => normaliseModels(data)).toThrow(TypeError);
  });

  it("sends the key and does not apply when the list fails", async () => {
    const { service, net, bridge } = makeService();
    net.routes["GET /api/codex/desktop/models"] = () => ({ body: { data: [{ slug: 7 }] } });
    await expect(service.applyWithServiceModels("sk-1")).rejects.toThrow(TypeError);
    expect(bridge.callsOf("apply_codex_config")).toEqual([]);
    expect((net.requests[0].init?.headers as Record<string, string>)["x-api-key"]).toBe("sk-1");
  });
});

describe("settings store", () => {
  it("is loaded once, and again only after a load that failed", async () => {
    const { service, bridge } = makeService();
    bridge.handlers["store.load"] = () => {
      throw new Error("无法读取 lumora.json");
    };
    await expect(service.readApiKey()).rejects.toThrow("无法读取 lumora.json");
    bridge.handlers["store.load"] = () => null;
    bridge.store.set("apiKey", "sk-1");
    expect(await service.readApiKey()).toBe("sk-1");
    await (await service.loadSettingsStore()).set("apiKey", "sk-2");
    expect(await service.readApiKey()).toBe("sk-2");
    expect(bridge.callsOf("store.load")).toHaveLength(2);
  });
});

describe("service replies", () => {
  it.each([
    ["usage: service error wins", "GET /api/codex/usage", { status: 401, body: { error: "密钥无效" } }, "密钥无效"],
    ["usage: built-in text", "GET /api/codex/usage", { status: 500, body: {} }, "用量查询失败"],
    ["models: built-in text", "GET /api/codex/desktop/models", { status: 502, body: { data: [] } }, "模型列表加载失败"],
  ])("%s", async (_name, key, reply, text) => {
    const { service, net } = makeService();
    net.routes[key] = () => reply;
    const call = key.includes("usage") ? service.fetchUsage("k") : service.fetchModelList("k");
    await expect(call).rejects.toThrow(text);
  });

  it.each([
    ["a non-2xx status despite data", { status: 410, body: { data: { status: "pending" } } }, "登录凭证已失效，请重新点「一键授权登录」"],
    ["its own error text", { status: 404, body: { data: { status: "pending" }, error: "凭证已过期" } }, "凭证已过期"],
    ["data missing with 200", { status: 200, body: { error: "" } }, "登录凭证已失效，请重新点「一键授权登录」"],
  ])("the ticket poll fails on %s", async (_name, reply, text) => {
    const { service, net } = makeService();
    net.routes["GET /api/codex/auth/wechat/ticket/t1"] = () => reply;
    await expect(service.fetchTicket("t1")).resolves.toEqual({ failure: text });
  });

  it("fails with the parser's text on a body that is not JSON", async () => {
    const { service, net } = makeService();
    net.routes["GET /api/codex/usage"] = () => ({ raw: "<html>oops</html>" });
    await expect(service.fetchUsage("k")).rejects.toThrow(SyntaxError);
  });

  it("reads data null with 200 as no record", async () => {
    const { service, net } = makeService();
    net.routes["GET /api/codex/usage"] = () => ({ body: { data: null } });
    await expect(service.fetchUsage("k")).resolves.toBeNull();
  });

  it("accepts a ticket with data whatever the HTTP status", async () => {
    const { service, net } = makeService();
    net.routes["POST /api/codex/auth/wechat/ticket"] = (init) => {
      expect(JSON.parse(String(init?.body))).toEqual({ client: "desktop" });
      return { status: 500, body: { data: { ticketId: "t1", deviceUrl: "https://x/d" } } };
    };
    await expect(service.createTicket()).resolves.toEqual({ ticketId: "t1", deviceUrl: "https://x/d" });
  });

  it("asks the purchase bridge with next then client", async () => {
    const { service, net } = makeService();
    net.routes["POST /api/codex/auth/browser-bridge"] = (init) => {
      expect(String(init?.body)).toBe('{"next":"/user/plans","client":"desktop-buy"}');
      return { body: { data: { url: "https://relay.example/go" } } };
    };
    await expect(service.requestPurchaseUrl("k")).resolves.toBe("https://relay.example/go");
    expect(service.purchaseFallbackUrl).toBe(BASE + "/user/plans");
  });
});

describe("applyAndRestart and restartCodexMessage", () => {
  it("appends the model count after the restart message", async () => {
    const { service, net } = makeService();
    net.routes["GET /api/codex/desktop/models"] = () => ({ body: { data: [{ slug: "m1" }, { slug: "m2" }] } });
    await expect(service.applyAndRestart("k")).resolves.toBe("已重启 Codex · 已注入 2 个模型");
  });

  it("does not restart when the apply did not take", async () => {
    const { service, net, bridge } = makeService();
    net.routes["GET /api/codex/desktop/models"] = () => ({ body: { data: [] } });
    bridge.handlers.apply_codex_config = () => status(false);
    await expect(service.applyAndRestart("k")).resolves.toBe("订阅有效，但 Codex 配置未生效");
    expect(bridge.callsOf("restart_codex")).toEqual([]);
  });

  it.each([
    ["an error object", () => { throw new Error("taskkill 失败"); }, "taskkill 失败"],
    ["a plain text", () => Promise.reject("无法启动"), "无法启动"],
  ])("never fails: %s gives its text", async (_n, handler, text) => {
    const { service, bridge } = makeService();
    bridge.handlers.restart_codex = handler;
    await expect(service.restartCodexMessage()).resolves.toBe(text);
  });
});

describe("openInBrowser", () => {
  it.each([
    ["https://relay.example/device?t=1", true],
    ["http://127.0.0.1:8787/x", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["lumora://app/index.html", false],
    ["not a url", false],
    [42, false],
  ])("%s web address: %s", async (url, ok) => {
    expect(isWebUrl(url)).toBe(ok);
    const { service, bridge } = makeService();
    const opening = service.openInBrowser(url);
    if (ok) await expect(opening).resolves.toBeUndefined();
    else await expect(opening).rejects.toThrow();
    expect(bridge.callsOf("opener.open_url")).toEqual(ok ? [{ url }] : []);
  });
});
