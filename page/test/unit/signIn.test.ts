import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MainPanel } from "../../src/mainPanel";
import { status } from "./fakes";
import { settle, setup, withPolls } from "./panelFixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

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
