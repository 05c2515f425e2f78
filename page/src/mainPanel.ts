// The main panel's flows, kept apart from the view so that tests drive them
// with a fake bridge, a fake fetch and a fake clock. This file puts the jobs
// together (sign-in, usage, the dialogs, updates) and holds the actions that
// only combine them: start-up, install, clear, refresh, sign-out, purchase.
import { errorText } from "./bridge";
import type { EventName, Events } from "./bridgeContract";
import { InstallDialog, QuitDialog } from "./dialogs";
import { PanelCore } from "./panelCore";
import type { RefreshOutcome } from "./refreshSchedule";
import { modelCountSuffix } from "./service";
import { SignIn } from "./signIn";
import type { CodexConfigStatus, UsageRecord } from "./types";
import { Updates } from "./updates";
import { hasPlan, UsageRefresh } from "./usageRefresh";

// the view reads the state's shape from here
export type { PanelState } from "./panelCore";

export class MainPanel extends PanelCore {
  private readonly usage = new UsageRefresh(this);
  private readonly installDialog = new InstallDialog(this);
  private readonly quitDialog = new QuitDialog(this);
  private readonly updates = new Updates(this);
  private readonly signInFlow = new SignIn(this, {
    usage: this.usage,
    installDialog: this.installDialog,
    refreshStatus: () => this.refreshStatus(),
  });
  private unlisten: Array<() => void> = [];

  /** Subscribes to the native events, then runs start-up and the update check side by side. */
  async start(): Promise<void> {
    const { bridge } = this.deps;
    // read first: the panel shows nothing to do until it knows who is signed in
    const storedKey = this.readStoredKey();
    const subscribe = async <E extends EventName>(event: E, handler: (payload: Events[E]) => void) => {
      try {
        this.unlisten.push(await bridge.listen(event, handler));
      } catch {
        // a missing event only costs that event
      }
    };
    await subscribe("codex-config-installed", () => void this.onInstalledFromTray());
    await subscribe("codex-config-cleared", () => void this.onClearedFromTray());
    await subscribe("codex-config-error", (payload) => this.show(errorText(payload) || "操作失败"));
    await subscribe("window-focus", () => this.onFocus());
    bridge.invoke("bridge.ready", {}).catch(() => {});
    await Promise.all([this.startUp(storedKey), this.checkForUpdate()]);
  }

  stop() {
    for (const off of this.unlisten.splice(0)) off();
  }

  async refreshStatus(): Promise<CodexConfigStatus | null> {
    try {
      const status: CodexConfigStatus = await this.deps.bridge.invoke("codex_config_status");
      this.set({ codexApplied: Boolean(status?.applied) });
      return status;
    } catch {
      this.set({ codexApplied: false });
      return null;
    }
  }

  refreshUsage(apiKey: string): Promise<UsageRecord | null | undefined> {
    return this.usage.refresh(apiKey);
  }

  refreshInBackground(): Promise<RefreshOutcome> {
    return this.usage.inBackground();
  }

  private async readStoredKey(): Promise<string | null> {
    const apiKey = await this.deps.service.readApiKey().catch(() => null);
    this.set({ apiKey, keyLoaded: true });
    return apiKey;
  }

  private async startUp(storedKey: Promise<string | null>): Promise<void> {
    const apiKey = await storedKey;
    await this.refreshStatus();
    if (apiKey === null) return;
    const usage = await this.refreshUsage(apiKey);
    if (!hasPlan(usage)) return;
    try {
      const status = await this.deps.service.applyWithServiceModels(apiKey);
      this.set({ codexApplied: Boolean(status.applied) });
      // a signed-in user with a plan gets Codex restarted on every start
      this.show(status.applied ? await this.deps.service.restartCodexMessage() : "订阅有效，但 Codex 配置未生效");
    } catch (e) {
      this.show("订阅有效，写入 Codex 失败：" + errorText(e));
    }
  }

  private onFocus() {
    const { apiKey } = this.state;
    if (apiKey === null) return;
    void this.refreshUsage(apiKey);
    void this.refreshStatus();
  }

  private async onInstalledFromTray() {
    await this.refreshStatus();
    this.show(await this.askRestartAfterInstall());
  }

  private async onClearedFromTray() {
    await this.refreshStatus();
    this.show("已清除 Codex 配置（已还原备份）");
  }

  signIn(): Promise<void> {
    return this.signInFlow.start();
  }

  cancelSignIn(): void {
    this.signInFlow.cancel();
  }

  askRestartAfterInstall(): Promise<string> {
    return this.installDialog.ask();
  }

  installLater() {
    void this.installDialog.answer("later");
  }

  installRestart() {
    void this.installDialog.answer("restart");
  }

  checkForUpdate(): Promise<void> {
    return this.updates.check();
  }

  updateLater() {
    this.updates.later();
  }

  updateNow(): Promise<void> {
    return this.updates.now();
  }

  openQuitDialog() {
    this.quitDialog.open();
  }

  cancelQuit() {
    this.quitDialog.cancel();
  }

  quit(): Promise<void> {
    return this.quitDialog.quit();
  }

  async install(): Promise<void> {
    const { apiKey } = this.state;
    if (apiKey === null) return;
    await this.whileBusy(async () => {
      try {
        const status = await this.deps.service.applyWithServiceModels(apiKey);
        this.set({ codexApplied: Boolean(status.applied) });
        if (status.applied) {
          const text = await this.askRestartAfterInstall();
          this.show(text + modelCountSuffix(status));
        } else {
          this.show("安装未生效，请重试或重新授权登录");
        }
      } catch (e) {
        this.show(errorText(e));
      }
    });
  }

  async clear(): Promise<void> {
    await this.whileBusy(async () => {
      try {
        const status: CodexConfigStatus = await this.deps.bridge.invoke("clear_codex_config");
        this.set({ codexApplied: Boolean(status?.applied), status: "已清除 Codex 配置（已还原备份）" });
      } catch (e) {
        this.show(errorText(e));
      }
    });
  }

  async refresh(): Promise<void> {
    const { apiKey } = this.state;
    if (!this.canAct() || apiKey === null) return;
    await this.refreshUsage(apiKey);
  }

  async signOut(): Promise<void> {
    await this.whileBusy(async () => {
      try {
        const store = await this.deps.service.loadSettingsStore();
        await store.delete("apiKey");
        this.set({ apiKey: null, ...this.usage.forget() });
        await this.refreshStatus();
        this.show("已退出桌面会话（Codex 配置仍保留，可用「清除配置」移除）");
      } catch {
        // the status line stays as it was
      }
    });
  }

  async buy(): Promise<void> {
    const { apiKey } = this.state;
    if (apiKey === null) return;
    const { service } = this.deps;
    await this.whileBusy(
      async () => {
        try {
          const link = await service.requestPurchaseUrl(apiKey);
          await service.openInBrowser(link);
          this.show("已打开浏览器购买页");
        } catch (e) {
          try {
            await service.openInBrowser(service.purchaseFallbackUrl);
          } catch {
            // the status line below still tells what happened
          }
          this.show(errorText(e) || "已打开购买页（需网页登录）");
        }
      },
      { status: "打开购买页…" },
    );
  }

  hideWindow() {
    this.deps.bridge.invoke("window.hide", {}).catch(() => {});
  }

  startDragging() {
    this.deps.bridge.invoke("window.start_dragging", {}).catch(() => {});
  }
}
