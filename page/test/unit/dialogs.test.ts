import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { settle, setup, withPolls } from "./panelFixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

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
