import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainPanel, isForcedUpdate } from "../../src/mainPanel";
import { FakeBridge, FakeFetch, makeService, status } from "./fakes";

const PLAN_USAGE = { plan: { name: "Pro", period: "MONTHLY" }, periodQuota: 1000, balance: 600, periodUsed: 400 };
const MODELS = [{ slug: "m1" }, { slug: "m2" }, { slug: "m3" }];

function setup() {
  const bridge = new FakeBridge();
  const net = new FakeFetch();
  const { service } = makeService(bridge, net);
  const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
  const panel = new MainPanel({ service, bridge, sleep });
  net.routes["GET /api/codex/usage"] = () => ({ body: { data: PLAN_USAGE } });
  net.routes["GET /api/codex/desktop/models"] = () => ({ body: { data: MODELS } });
  net.routes["POST /api/codex/auth/wechat/ticket"] = () => ({
    body: { data: { ticketId: "t1", deviceUrl: "https://relay.example/device?ticket=t1" } },
  });
  net.routes["POST /api/codex/auth/wechat/ticket/t1/cancel"] = () => ({ body: { data: null } });
  return { bridge, net, panel };
}

/** The ticket poll answers these statuses in turn, then the last one again. */
function withPolls(net: FakeFetch, statuses: string[]) {
  let i = 0;
  net.routes["GET /api/codex/auth/wechat/ticket/t1"] = () => ({ body: { data: { status: statuses[Math.min(i++, statuses.length - 1)] } } });
}

/** Lets pending promises run without moving the clock. */
const settle = () => vi.advanceTimersByTimeAsync(0);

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

describe("sign-in", () => {
  async function runSignIn(panel: MainPanel, polls: number) {
    const flow = panel.signIn();
    await settle();
    await vi.advanceTimersByTimeAsync(2000 * polls);
    await flow;
  }

  it("confirmed with a plan stores the key and restarts with the model count", async () => {
    const { bridge, net, panel } = setup();
    withPolls(net, ["pending", "confirmed"]);
    net.routes["POST /api/codex/auth/wechat/ticket/t1/claim"] = () => ({ body: { data: { status: "confirmed", apiKey: "sk-new" } } });
    await runSignIn(panel, 2);
    expect(bridge.callsOf("opener.open_url")).toEqual([{ url: "https://relay.example/device?ticket=t1" }]);
    expect(bridge.store.get("apiKey")).toBe("sk-new");
    expect(panel.state).toMatchObject({ apiKey: "sk-new", busy: false, waitingForAuth: false });
    expect(panel.state.status).toBe("已重启 Codex · 已注入 3 个模型");
    expect(net.count("GET /api/codex/auth/wechat/ticket/t1")).toBe(2);
  });

  it("confirmed without a plan asks about restarting", async () => {
    const { bridge, net, panel } = setup();
    withPolls(net, ["confirmed"]);
    net.routes["POST /api/codex/auth/wechat/ticket/t1/claim"] = () => ({ body: { data: { status: "confirmed", apiKey: "sk-new" } } });
    net.routes["GET /api/codex/usage"] = () => ({ body: { data: { plan: null, balance: 0 } } });
    const flow = panel.signIn();
    await vi.advanceTimersByTimeAsync(2000);
    expect(panel.state.installDialogOpen).toBe(true);
    panel.installLater();
    await flow;
    expect(panel.state.status).toBe("已安装 Codex 配置 · 请手动重启 Codex 使配置生效");
    expect(bridge.callsOf("restart_codex")).toEqual([]);
  });

  it.each([
    ["cancelled on the server", ["pending", "cancelled"], null, "授权已取消，可重新登录"],
    ["expired", ["expired"], null, "授权已取消，可重新登录"],
    ["already claimed", ["confirmed"], { data: { status: "consumed" } }, "凭证已被领取，请重新点「一键授权登录」"],
    ["claimed without key", ["confirmed"], { data: { status: "confirmed" } }, "领取凭证失败"],
    ["claim error text", ["confirmed"], { data: null, error: "凭证不存在" }, "凭证不存在"],
  ])("ends when the ticket is %s", async (_n, polls, claim, text) => {
    const { bridge, net, panel } = setup();
    withPolls(net, polls);
    if (claim) net.routes["POST /api/codex/auth/wechat/ticket/t1/claim"] = () => ({ body: claim });
    await runSignIn(panel, polls.length);
    expect(panel.state.status).toBe(text);
    expect(panel.state).toMatchObject({ apiKey: null, busy: false, waitingForAuth: false });
    expect(bridge.store.has("apiKey")).toBe(false);
  });

  it.each([
    ["ticket not created", () => ({ status: 200, body: { data: null } }), "创建登录凭证失败"],
    ["service refuses the ticket", () => ({ status: 429, body: { error: "请求过于频繁" } }), "请求过于频繁"],
    ["network failure", () => new TypeError("Failed to fetch"), "Failed to fetch"],
  ])("shows a failure when the %s", async (_n, route, text) => {
    const { net, panel } = setup();
    net.routes["POST /api/codex/auth/wechat/ticket"] = route;
    await panel.signIn();
    expect(panel.state.status).toBe(text);
    expect(panel.state.waitingForAuth).toBe(false);
  });

  it("shows the built-in text when the poll answers without data", async () => {
    const { net, panel } = setup();
    net.routes["GET /api/codex/auth/wechat/ticket/t1"] = () => ({ status: 404, body: {} });
    await runSignIn(panel, 1);
    expect(panel.state.status).toBe("登录凭证已失效，请重新点「一键授权登录」");
  });

  it("times out after 90 polls", async () => {
    const { net, panel } = setup();
    withPolls(net, ["pending"]);
    await runSignIn(panel, 95);
    expect(net.count("GET /api/codex/auth/wechat/ticket/t1")).toBe(90);
    expect(panel.state.status).toBe("登录超时，请重试");
    expect(panel.state.waitingForAuth).toBe(false);
  });

  it("cancelled during the wait ends quietly after the wait", async () => {
    const { net, panel } = setup();
    withPolls(net, ["pending"]);
    const flow = panel.signIn();
    await vi.advanceTimersByTimeAsync(3000);
    panel.cancelSignIn();
    expect(panel.state).toMatchObject({ status: "已取消授权，可重新登录", waitingForAuth: false, busy: false });
    expect(net.count("POST /api/codex/auth/wechat/ticket/t1/cancel")).toBe(1);
    await vi.advanceTimersByTimeAsync(2000);
    await flow;
    expect(net.count("GET /api/codex/auth/wechat/ticket/t1")).toBe(1);
    expect(panel.state.status).toBe("已取消授权，可重新登录");
  });

  it("a cancelled flow does not disturb a new sign-in started during its wait", async () => {
    const { net, panel } = setup();
    withPolls(net, ["pending"]);
    const first = panel.signIn();
    await vi.advanceTimersByTimeAsync(500);
    panel.cancelSignIn();
    const second = panel.signIn();
    await vi.advanceTimersByTimeAsync(1600);
    await first;
    expect(panel.state).toMatchObject({ waitingForAuth: true, busy: true, status: "请在浏览器完成登录并授权…" });
    panel.cancelSignIn();
    await vi.advanceTimersByTimeAsync(2000);
    await second;
    expect(panel.state.waitingForAuth).toBe(false);
  });

  it("cancel before the ticket exists does nothing and the flow goes on", async () => {
    const { net, panel } = setup();
    let release!: () => void;
    net.routes["POST /api/codex/auth/wechat/ticket"] = () =>
      new Promise((r) => (release = () => r({ body: { data: { ticketId: "t1", deviceUrl: "https://relay.example/d" } } })));
    withPolls(net, ["expired"]);
    const flow = panel.signIn();
    await settle();
    panel.cancelSignIn();
    expect(panel.state.waitingForAuth).toBe(true);
    expect(net.count("POST /api/codex/auth/wechat/ticket/t1/cancel")).toBe(0);
    release();
    await vi.advanceTimersByTimeAsync(2000);
    await flow;
    expect(panel.state.status).toBe("授权已取消，可重新登录");
  });

  it.each([
    ["no plan, apply not applied", null, () => status(false), "登录成功，但 Codex 配置未生效"],
    ["no plan, apply failing", null, () => { throw new Error("拒绝访问"); }, "登录成功，写入 Codex 失败：拒绝访问"],
    ["a plan, apply failing", { name: "Pro" }, () => { throw new Error("拒绝访问"); }, "登录成功，写入 Codex 失败：拒绝访问"],
  ])("signed in with %s", async (_n, plan, apply, text) => {
    const { bridge, net, panel } = setup();
    withPolls(net, ["confirmed"]);
    net.routes["POST /api/codex/auth/wechat/ticket/t1/claim"] = () => ({ body: { data: { status: "confirmed", apiKey: "sk-new" } } });
    net.routes["GET /api/codex/usage"] = () => ({ body: { data: { plan, balance: 1, periodQuota: 2 } } });
    bridge.handlers.apply_codex_config = apply;
    await runSignIn(panel, 1);
    expect(panel.state).toMatchObject({ apiKey: "sk-new", status: text, busy: false, waitingForAuth: false, installDialogOpen: false });
    expect(bridge.callsOf("restart_codex")).toEqual([]);
  });

  it("shows 登录失败 for a failure without text", async () => {
    const { bridge, panel } = setup();
    bridge.handlers["opener.open_url"] = () => Promise.reject("");
    await panel.signIn();
    expect(panel.state).toMatchObject({ status: "登录失败", busy: false, waitingForAuth: false });
  });

  /** A route or command that answers only when released. */
  function held<T>(answer: T) {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    return { handler: () => gate.then(() => answer), release: () => release() };
  }

  it.each([
    ["the browser opens", "open"],
    ["a poll is in flight", "poll"],
  ])("a cancel while %s ends the flow without another word", async (_n, where) => {
    const { bridge, net, panel } = setup();
    const open = held(null);
    const poll = held({ body: { data: { status: "confirmed" } } });
    if (where === "open") bridge.handlers["opener.open_url"] = open.handler;
    net.routes["GET /api/codex/auth/wechat/ticket/t1"] = poll.handler;
    // the cancel request is never answered: it must not keep the panel waiting
    net.routes["POST /api/codex/auth/wechat/ticket/t1/cancel"] = () => new Promise(() => {});
    const flow = panel.signIn();
    await settle();
    if (where === "poll") await vi.advanceTimersByTimeAsync(2000);
    panel.cancelSignIn();
    const handedBack = { status: "已取消授权，可重新登录", waitingForAuth: false, busy: false };
    expect(panel.state).toMatchObject(handedBack);
    expect(net.count("POST /api/codex/auth/wechat/ticket/t1/cancel")).toBe(1);
    open.release();
    poll.release();
    await vi.advanceTimersByTimeAsync(4000);
    await flow;
    expect(panel.state).toMatchObject(handedBack);
    expect(net.count("POST /api/codex/auth/wechat/ticket/t1/claim")).toBe(0);
    expect(net.count("GET /api/codex/auth/wechat/ticket/t1")).toBe(where === "poll" ? 1 : 0);
  });

  it.each([
    ["keeps a key the service issued", { data: { status: "confirmed", apiKey: "sk-new" } }, "sk-new", "已重启 Codex · 已注入 3 个模型"],
    ["ends as cancelled when no key came", { data: { status: "consumed" } }, null, "已取消授权，可重新登录"],
  ])("a cancel during the claim %s", async (_n, claimBody, key, text) => {
    const { net, panel } = setup();
    withPolls(net, ["confirmed"]);
    const claim = held({ body: claimBody });
    net.routes["POST /api/codex/auth/wechat/ticket/t1/claim"] = claim.handler;
    const flow = panel.signIn();
    await vi.advanceTimersByTimeAsync(2000);
    panel.cancelSignIn();
    // the claim decides: the panel waits for it instead of dropping a key
    expect(panel.state).toMatchObject({ waitingForAuth: true, busy: true });
    claim.release();
    await flow;
    expect(panel.state).toMatchObject({ apiKey: key, status: text, waitingForAuth: false, busy: false });
  });

  it("does not open an address that is not a web address", async () => {
    const { bridge, net, panel } = setup();
    net.routes["POST /api/codex/auth/wechat/ticket"] = () => ({ body: { data: { ticketId: "t1", deviceUrl: "file:///c:/evil.exe" } } });
    await panel.signIn();
    expect(bridge.callsOf("opener.open_url")).toEqual([]);
    expect(panel.state.waitingForAuth).toBe(false);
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

describe("install dialog", () => {
  /** Signed in without a plan; restart_codex answers only when released. */
  async function withSlowRestart() {
    const env = setup();
    env.bridge.store.set("apiKey", "sk-1");
    env.net.routes["GET /api/codex/usage"] = () => ({ body: { data: { balance: 5, periodQuota: 10 } } });
    const releases: Array<() => void> = [];
    env.bridge.handlers.restart_codex = () =>
      new Promise((r) => releases.push(() => r({ killed: true, started: true, message: "已重启 Codex" })));
    await env.panel.start();
    const release = async () => {
      releases.shift()!();
      await settle();
    };
    return { ...env, release };
  }

  it("a tray install during the restart gets its own dialog once the restart ends", async () => {
    const { bridge, panel, release } = await withSlowRestart();
    const install = panel.install();
    await settle();
    panel.installRestart();
    bridge.emit("codex-config-installed");
    await settle();
    panel.installLater(); // the restarting dialog is not answered a second time
    expect(panel.state).toMatchObject({ installDialogOpen: true, restarting: true });
    await release();
    await install;
    expect(panel.state.status).toBe("已重启 Codex · 已注入 3 个模型");
    expect(panel.state).toMatchObject({ installDialogOpen: true, restarting: false, busy: false });
    panel.installLater();
    await settle();
    expect(panel.state).toMatchObject({ installDialogOpen: false, status: "已安装 Codex 配置 · 请手动重启 Codex 使配置生效" });
    expect(bridge.callsOf("restart_codex")).toHaveLength(1);
  });

  it("a sign-in completing during the restart asks again and hands the panel back", async () => {
    const { bridge, net, panel, release } = await withSlowRestart();
    await panel.signOut();
    withPolls(net, ["pending", "confirmed"]);
    net.routes["POST /api/codex/auth/wechat/ticket/t1/claim"] = () => ({ body: { data: { status: "confirmed", apiKey: "sk-new" } } });
    const signIn = panel.signIn();
    await vi.advanceTimersByTimeAsync(2000);
    bridge.emit("codex-config-installed");
    await settle();
    panel.installRestart();
    await vi.advanceTimersByTimeAsync(2000); // the poll confirms; sign-in asks while the restart runs
    expect(panel.state).toMatchObject({ apiKey: "sk-new", restarting: true, waitingForAuth: true });
    await release();
    expect(panel.state).toMatchObject({ installDialogOpen: true, restarting: false });
    panel.installRestart();
    await release();
    await signIn;
    expect(panel.state).toMatchObject({ status: "已重启 Codex", busy: false, waitingForAuth: false, installDialogOpen: false });
    expect(bridge.callsOf("restart_codex")).toHaveLength(2);
  });

  it("two tray installs in a row share one dialog and one restart", async () => {
    const { bridge, panel, release } = await withSlowRestart();
    const texts: string[] = [];
    const first = panel.askRestartAfterInstall().then((t) => texts.push(t));
    const second = panel.askRestartAfterInstall().then((t) => texts.push(t));
    panel.installRestart();
    panel.installRestart();
    await release();
    await Promise.all([first, second]);
    expect(texts).toEqual(["已重启 Codex", "已重启 Codex"]);
    expect(bridge.callsOf("restart_codex")).toHaveLength(1);
    expect(panel.state).toMatchObject({ installDialogOpen: false, restarting: false });
  });
});

describe("update dialog", () => {
  const offer = (rawJson: unknown, body: string | null = " 修复若干问题 ") => () => ({
    rid: 7, currentVersion: "0.1.5", version: "0.2.0", date: null, body, rawJson,
  });

  it.each([
    [{ forceUpdate: true }, true],
    [{ forceUpdate: false, force_update: true }, false],
    [{ forceUpdate: null, force_update: true }, true],
    [{ force_update: 1 }, true],
    [{}, false],
    [null, false],
  ])("forced flag of %j is %s", (raw, forced) => {
    expect(isForcedUpdate(raw)).toBe(forced);
  });

  it("offers the update and postpones it", async () => {
    const { bridge, panel } = setup();
    bridge.handlers.check_desktop_update = offer({ version: "0.2.0" }, null);
    await panel.start();
    expect(bridge.callsOf("check_desktop_update")).toEqual([{ apiBase: "https://relay.example" }]);
    expect(panel.state.updateInfo).toEqual({ version: "0.2.0", notes: "", forceUpdate: false });
    panel.updateLater();
    expect(panel.state).toMatchObject({ updateDialogOpen: false, updateInfo: null });
  });

  it("a forced update cannot be postponed; a failure keeps it open", async () => {
    const { bridge, panel } = setup();
    bridge.handlers.check_desktop_update = offer({ forceUpdate: true });
    bridge.handlers["updater.download_and_install"] = () => { throw new Error("签名校验失败"); };
    await panel.start();
    expect(panel.state.updateInfo).toEqual({ version: "0.2.0", notes: "修复若干问题", forceUpdate: true });
    panel.updateLater();
    expect(panel.state.updateDialogOpen).toBe(true);
    await panel.updateNow();
    expect(panel.state).toMatchObject({ updateDialogOpen: true, updating: false, status: "更新失败：签名校验失败" });
    expect(bridge.callsOf("updater.download_and_install")).toEqual([{ rid: 7 }]);
  });

  it("installs, then restarts the application", async () => {
    const { bridge, panel } = setup();
    bridge.handlers.check_desktop_update = offer({});
    bridge.handlers["updater.download_and_install"] = () => null;
    bridge.handlers["process.restart"] = () => null;
    await panel.start();
    await panel.updateNow();
    expect(panel.state.status).toBe("更新完成，正在重启…");
    expect(bridge.calls.map((c) => c.command).slice(-2)).toEqual(["updater.download_and_install", "process.restart"]);
  });

  it("a failed check shows nothing", async () => {
    const { bridge, panel } = setup();
    bridge.handlers.check_desktop_update = () => { throw new Error("api_base 为空"); };
    await panel.start();
    expect(panel.state).toMatchObject({ updateDialogOpen: false, status: "" });
  });
});

describe("quit dialog", () => {
  it("exits with code 0", async () => {
    const { bridge, panel } = setup();
    bridge.handlers["process.exit"] = () => new Promise(() => {});
    panel.openQuitDialog();
    void panel.quit();
    await settle();
    expect(panel.state.quitting).toBe(true);
    panel.cancelQuit();
    expect(panel.state.quitDialogOpen).toBe(true);
    expect(bridge.callsOf("process.exit")).toEqual([{ code: 0 }]);
  });

  it.each([
    [() => { throw new Error("not allowed"); }, "not allowed"],
    [() => Promise.reject(""), "退出失败"],
  ])("a failed exit closes the dialog with a status", async (handler, text) => {
    const { bridge, panel } = setup();
    bridge.handlers["process.exit"] = handler;
    panel.openQuitDialog();
    await panel.quit();
    expect(panel.state).toMatchObject({ quitting: false, quitDialogOpen: false, status: text });
  });
});

describe("background refresh", () => {
  it("updates the meter but neither the status line nor the configuration", async () => {
    const { bridge, net, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    const callsBefore = bridge.calls.length;
    const statusBefore = panel.state.status;
    net.routes["GET /api/codex/usage"] = () => ({ body: { data: { ...PLAN_USAGE, balance: 100 } } });
    await expect(panel.refreshInBackground()).resolves.toEqual({ kind: "ok" });
    expect(panel.state.usage?.balance).toBe(100);
    expect(panel.state.status).toBe(statusBefore);
    const commands = bridge.calls.slice(callsBefore).map((c) => c.command);
    expect(commands).not.toContain("apply_codex_config");
    expect(commands).not.toContain("restart_codex");
  });

  it.each([
    ["a 429 with delay-seconds", { status: 429, headers: { "Retry-After": "120" }, body: {} }, 120_000],
    ["a 429 with an HTTP date", { status: 429, headers: { "Retry-After": "Mon, 02 Mar 2026 10:30:00 GMT" }, raw: "busy" }, 30 * 60_000],
    ["a 429 without the header", { status: 429, body: {} }, undefined],
    ["a 503 with the header", { status: 503, headers: { "Retry-After": "120" }, body: {} }, undefined],
  ])("fails quietly on %s and passes the wait on", async (_name, reply, wait) => {
    vi.setSystemTime(new Date("2026-03-02T10:00:00Z"));
    const { bridge, net, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    net.routes["GET /api/codex/usage"] = () => reply;
    await expect(panel.refreshInBackground()).resolves.toEqual({ kind: "failed", retryAfterMs: wait });
    expect(panel.state.status).toBe("已重启 Codex");
    expect(panel.state.usage).toEqual(PLAN_USAGE);
  });

  it("a failed refresh keeps the figures but marks them stale; a success clears it", async () => {
    const T0 = Date.parse("2026-12-07T06:00:00Z");
    vi.setSystemTime(T0);
    const { bridge, net, panel } = setup();
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    expect(panel.state.usageFetch).toEqual({ fetchedAt: T0, failed: false });
    vi.setSystemTime(T0 + 600_000);
    net.routes["GET /api/codex/usage"] = () => new Error("Failed to fetch");
    await panel.refreshInBackground();
    expect(panel.state.usageFetch).toEqual({ fetchedAt: T0, failed: true });
    expect(panel.state.usage).toEqual(PLAN_USAGE);
    // the user's own refresh failing says so too
    await panel.refresh();
    expect(panel.state.usageFetch).toEqual({ fetchedAt: T0, failed: true });
    net.routes["GET /api/codex/usage"] = () => ({ body: { data: PLAN_USAGE } });
    vi.setSystemTime(T0 + 1_200_000);
    await panel.refreshInBackground();
    expect(panel.state.usageFetch).toEqual({ fetchedAt: T0 + 1_200_000, failed: false });
  });

  it("the pace comes with two hours of rising use and goes at sign out", async () => {
    const H = 3_600_000;
    const T0 = Date.parse("2026-12-07T06:00:00Z");
    vi.setSystemTime(T0);
    const { bridge, net, panel } = setup();
    const figures = (used: number) => () => ({ body: { data: { ...PLAN_USAGE, periodUsed: used, balance: 1000 - used } } });
    net.routes["GET /api/codex/usage"] = figures(400);
    bridge.store.set("apiKey", "sk-1");
    await panel.start();
    expect(panel.state.timeToEmpty).toBeNull();
    for (const [hours, used] of [[1, 450], [2, 500]]) {
      vi.setSystemTime(T0 + hours * H);
      net.routes["GET /api/codex/usage"] = figures(used);
      await panel.refreshInBackground();
    }
    // 100 tokens in two hours, 500 left
    expect(panel.state.timeToEmpty).toBe(10 * H);
    // a new week: the used figure falls and the series starts afresh
    vi.setSystemTime(T0 + 3 * H);
    net.routes["GET /api/codex/usage"] = figures(10);
    await panel.refresh();
    expect(panel.state.timeToEmpty).toBeNull();
    await panel.signOut();
    expect(panel.state).toMatchObject({ timeToEmpty: null, usageFetch: { fetchedAt: null, failed: false } });
  });

  it("does nothing signed out or while another usage fetch runs", async () => {
    const { net, panel } = setup();
    await panel.start();
    await expect(panel.refreshInBackground()).resolves.toEqual({ kind: "skipped" });
    expect(net.count("GET /api/codex/usage")).toBe(0);

    const { panel: signedIn, net: net2, bridge: bridge2 } = setup();
    bridge2.store.set("apiKey", "sk-1");
    await signedIn.start();
    let answer!: () => void;
    net2.routes["GET /api/codex/usage"] = () => new Promise((r) => (answer = () => r({ body: { data: PLAN_USAGE } })));
    const userRefresh = signedIn.refresh();
    await settle();
    await expect(signedIn.refreshInBackground()).resolves.toEqual({ kind: "skipped" });
    expect(net2.count("GET /api/codex/usage")).toBe(2);
    answer();
    await userRefresh;
  });
});
