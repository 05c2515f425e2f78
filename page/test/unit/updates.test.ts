import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isForcedUpdate } from "../../src/updates";
import { setup } from "./panelFixture";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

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
