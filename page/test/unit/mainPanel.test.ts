import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { status } from "./fakes";
import { PLAN_USAGE, settle, setup } from "./panelFixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("start-up", () => {
  it("with a plan applies and restarts without asking", async () => {
    const { bridge, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    expect(panel.state.apiKey).toBe("sk-1");
    expect(bridge.callsOf("apply_codex_config")[0]).toMatchObject({ apiKey: "sk-1", apiBase: "https://relay.example" });
    expect(bridge.callsOf("restart_codex")).toHaveLength(1);
    expect(panel.state.status).toBe("已重启 Codex");
    expect(panel.state.codexApplied).toBe(true);
    expect(panel.state.installDialogOpen).toBe(false);
    expect(bridge.callsOf("bridge.ready")).toHaveLength(1);
  });

  it("without a plan only refreshes usage and status", async () => {
    const { bridge, net, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    net.routes["GET /api/codex/usage"] = () => ({ body: { data: { periodQuota: 10, balance: 5 } } });
    await panel.start();
    expect(bridge.callsOf("codex_config_status")).toHaveLength(1);
    expect(bridge.callsOf("apply_codex_config")).toEqual([]);
    expect(panel.state.status).toBe("已同步用量");
  });

  it("knows who is signed in before it offers anything", async () => {
    const { bridge, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    const seen: Array<[boolean, string | null]> = [];
    panel.subscribe((s) => seen.push([s.keyLoaded, s.apiKey]));
    await panel.start();
    expect(panel.state.keyLoaded).toBe(true);
    expect(seen.find(([loaded]) => loaded)).toEqual([true, "sk-1"]);
    expect(seen.some(([loaded, key]) => loaded && key === null)).toBe(false);
  });

  it("signed out asks only the status", async () => {
    const { bridge, net, panel } = setup();
    await panel.start();
    expect(panel.state.apiKey).toBeNull();
    expect(bridge.callsOf("codex_config_status")).toHaveLength(1);
    expect(net.requests).toEqual([]);
  });

  it.each([
    ["not applied", () => status(false), "订阅有效，但 Codex 配置未生效"],
    ["failing", () => { throw new Error("写入 config.toml 失败: 拒绝访问"); }, "订阅有效，写入 Codex 失败：写入 config.toml 失败: 拒绝访问"],
  ])("reports an apply that is %s", async (_n, handler, text) => {
    const { bridge, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    bridge.handlers.apply_codex_config = handler;
    await panel.start();
    expect(panel.state.status).toBe(text);
    expect(bridge.callsOf("restart_codex")).toEqual([]);
  });

  it("keeps old figures when a later usage fetch fails", async () => {
    const { bridge, net, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    net.routes["GET /api/codex/usage"] = () => ({ status: 503, body: { error: "服务维护中" } });
    await panel.refresh();
    expect(panel.state.usage).toEqual(PLAN_USAGE);
    expect(panel.state.status).toBe("服务维护中");
  });

  it("refreshes usage and status on focus while signed in", async () => {
    const { bridge, net, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    net.routes["GET /api/codex/usage"] = () => ({ body: { data: { balance: 1 } } });
    await panel.start();
    bridge.emit("window-focus");
    await settle();
    expect(net.count("GET /api/codex/usage")).toBe(2);
    expect(bridge.callsOf("codex_config_status")).toHaveLength(2);
  });
});

describe("actions", () => {
  async function signedIn() {
    const env = setup();
    env.bridge.store.set("apiKey", "sk-1");
    env.net.routes["GET /api/codex/usage"] = () => ({ body: { data: { balance: 5, periodQuota: 10 } } });
    await env.panel.start();
    return env;
  }

  it("install asks about restarting and reports the restart with the model count", async () => {
    const { bridge, panel } = await signedIn();
    const flow = panel.install();
    await settle();
    expect(panel.state).toMatchObject({ installDialogOpen: true, busy: true });
    panel.installRestart();
    expect(panel.state.restarting).toBe(true);
    await flow;
    expect(bridge.callsOf("restart_codex")).toHaveLength(1);
    expect(panel.state).toMatchObject({ installDialogOpen: false, restarting: false, busy: false });
    expect(panel.state.status).toBe("已重启 Codex · 已注入 3 个模型");
  });

  it("install 稍后 keeps the model count suffix", async () => {
    const { panel } = await signedIn();
    const flow = panel.install();
    await settle();
    panel.installLater();
    await flow;
    expect(panel.state.status).toBe("已安装 Codex 配置 · 请手动重启 Codex 使配置生效 · 已注入 3 个模型");
  });

  it.each([
    ["not applied", () => status(false), "安装未生效，请重试或重新授权登录"],
    ["failing", () => { throw new Error("Codex 目录不可写"); }, "Codex 目录不可写"],
  ])("install %s", async (_n, handler, text) => {
    const { bridge, panel } = await signedIn();
    bridge.handlers.apply_codex_config = handler;
    await panel.install();
    expect(panel.state).toMatchObject({ status: text, busy: false, installDialogOpen: false });
  });

  it("clear reports the restore, or the error text", async () => {
    const { bridge, panel } = await signedIn();
    await panel.clear();
    expect(panel.state.status).toBe("已清除 Codex 配置（已还原备份）");
    bridge.handlers.clear_codex_config = () => { throw new Error("删除 x 失败: busy"); };
    await panel.clear();
    expect(panel.state.status).toBe("删除 x 失败: busy");
    expect(panel.state.busy).toBe(false);
  });

  it("buy opens the signed-in purchase page", async () => {
    const { bridge, net, panel } = await signedIn();
    net.routes["POST /api/codex/auth/browser-bridge"] = () => ({ body: { data: { url: "https://relay.example/go?s=1" } } });
    await panel.buy();
    expect(bridge.callsOf("opener.open_url")).toEqual([{ url: "https://relay.example/go?s=1" }]);
    expect(panel.state.status).toBe("已打开浏览器购买页");
  });

  it.each([
    ["without url or text", () => ({ body: { data: {} } }), "创建购买链接失败"],
    ["with an error text", () => ({ status: 500, body: { error: "下单服务不可用" } }), "下单服务不可用"],
    ["with a url that is not a web address", () => ({ body: { data: { url: "javascript:alert(1)" } } }), "链接无效"],
    ["on a dropped connection", () => new TypeError("Failed to fetch"), "Failed to fetch"],
  ])("buy falls back to the plans page %s", async (_n, route, text) => {
    const { bridge, net, panel } = await signedIn();
    net.routes["POST /api/codex/auth/browser-bridge"] = route;
    await panel.buy();
    expect(bridge.callsOf("opener.open_url")).toEqual([{ url: "https://relay.example/user/plans" }]);
    expect(panel.state).toMatchObject({ status: text, busy: false });
  });

  it("sign out forgets the key but leaves Codex configured", async () => {
    const { bridge, panel } = await signedIn();
    bridge.handlers.codex_config_status = () => status(true, 3);
    await panel.signOut();
    expect(bridge.store.has("apiKey")).toBe(false);
    expect(panel.state).toMatchObject({ apiKey: null, usage: null, codexApplied: true, busy: false });
    expect(panel.state.status).toBe("已退出桌面会话（Codex 配置仍保留，可用「清除配置」移除）");
    expect(bridge.callsOf("clear_codex_config")).toEqual([]);
  });

  it("a failed sign out leaves the status line and the key", async () => {
    const { bridge, panel } = await signedIn();
    bridge.handlers["store.delete"] = () => { throw new Error("磁盘已满"); };
    const before = panel.state.status;
    await panel.signOut();
    expect(panel.state).toMatchObject({ status: before, apiKey: "sk-1", busy: false });
  });

  it("actions wait while the install dialog is open", async () => {
    const { net, panel } = await signedIn();
    const flow = panel.install();
    await settle();
    const before = net.requests.length;
    await panel.refresh();
    await panel.clear();
    expect(net.requests.length).toBe(before);
    panel.installLater();
    await flow;
  });

  it("tray events drive the status line", async () => {
    const { bridge, panel } = await signedIn();
    bridge.emit("codex-config-error", "");
    expect(panel.state.status).toBe("操作失败");
    bridge.emit("codex-config-error", "写入 auth.json 失败");
    expect(panel.state.status).toBe("写入 auth.json 失败");
    bridge.emit("codex-config-cleared");
    await settle();
    expect(panel.state.status).toBe("已清除 Codex 配置（已还原备份）");
    bridge.emit("codex-config-installed");
    await settle();
    expect(panel.state.installDialogOpen).toBe(true);
    panel.installRestart();
    await settle();
    expect(panel.state.status).toBe("已重启 Codex");
  });
});
