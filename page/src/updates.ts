// The update dialog: the check at start-up, the offer, "稍后" and "更新".
import { errorText } from "./bridge";
import type { PanelCore } from "./panelCore";
import type { UpdateMetadata } from "./types";

export interface UpdateInfo {
  version: string;
  notes: string;
  forceUpdate: boolean;
}

/** Forced when the manifest says so; `force_update` counts only without `forceUpdate`. */
export function isForcedUpdate(rawJson: unknown): boolean {
  if (rawJson === null || typeof rawJson !== "object") return false;
  const m = rawJson as Record<string, unknown>;
  const flag = m.forceUpdate ?? m.force_update;
  return Boolean(flag);
}

export class Updates {
  private pending: UpdateMetadata | null = null;

  constructor(private core: PanelCore) {}

  async check(): Promise<void> {
    const { bridge, service } = this.core.deps;
    let update: UpdateMetadata | null = null;
    try {
      update = await bridge.invoke("check_desktop_update", { apiBase: service.baseUrl });
    } catch {
      return;
    }
    if (!update) return;
    this.pending = update;
    this.core.set({
      updateInfo: {
        version: String(update.version ?? ""),
        notes: typeof update.body === "string" ? update.body.trim() : "",
        forceUpdate: isForcedUpdate(update.rawJson),
      },
      updateDialogOpen: true,
    });
  }

  later() {
    const { state } = this.core;
    if (state.updateInfo?.forceUpdate || state.updating) return;
    this.pending = null;
    this.core.set({ updateDialogOpen: false, updating: false, updateInfo: null });
  }

  async now(): Promise<void> {
    if (this.core.state.updating) return;
    const update = this.pending;
    if (!update) {
      this.core.set({ updateDialogOpen: false });
      return;
    }
    const { bridge } = this.core.deps;
    this.core.set({ updating: true, status: "正在下载更新…" });
    try {
      await bridge.invoke("updater.download_and_install", { rid: update.rid });
      this.core.show("更新完成，正在重启…");
      await bridge.invoke("process.restart", {});
    } catch (e) {
      this.core.set({ updating: false, status: "更新失败：" + errorText(e) });
    }
  }
}
