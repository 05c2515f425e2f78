// The panel's two other dialogs: "安装成功" (restart Codex now or later)
// and "退出应用".
import { errorText } from "./bridge";
import type { PanelCore } from "./panelCore";

export class InstallDialog {
  // callers waiting on the open dialog, and those waiting for the next one
  private waiters: Array<(text: string) => void> = [];
  private nextWaiters: Array<(text: string) => void> = [];

  constructor(private core: PanelCore) {}

  /**
   * Opens the dialog and yields the text of the user's choice. A caller
   * arriving while the dialog waits for an answer shares that answer (one
   * restart covers both installs); one arriving while the dialog's restart
   * runs gets a dialog of its own once that restart ends, since its install
   * may have come after Codex was restarted.
   */
  ask(): Promise<string> {
    return new Promise<string>((resolve) => {
      if (this.core.state.restarting) {
        this.nextWaiters.push(resolve);
        return;
      }
      this.waiters.push(resolve);
      this.core.set({ installDialogOpen: true });
    });
  }

  async answer(choice: "later" | "restart"): Promise<void> {
    const { core } = this;
    if (!core.state.installDialogOpen || core.state.restarting) return;
    const waiters = this.waiters.splice(0);
    let text = "已安装 Codex 配置 · 请手动重启 Codex 使配置生效";
    if (choice === "restart") {
      core.set({ restarting: true });
      text = await core.deps.service.restartCodexMessage().catch(errorText);
    }
    this.waiters = this.nextWaiters.splice(0);
    core.set({ restarting: false, installDialogOpen: this.waiters.length > 0 });
    for (const resolve of waiters) resolve(text);
  }
}

export class QuitDialog {
  constructor(private core: PanelCore) {}

  open() {
    this.core.set({ quitDialogOpen: true });
  }

  cancel() {
    if (!this.core.state.quitting) this.core.set({ quitDialogOpen: false });
  }

  async quit(): Promise<void> {
    const { core } = this;
    if (core.state.quitting) return;
    core.set({ quitting: true });
    try {
      await core.deps.bridge.invoke("process.exit", { code: 0 });
    } catch (e) {
      core.set({ quitting: false, quitDialogOpen: false, status: errorText(e) || "退出失败" });
    }
  }
}
