// State, loading and the view table of the tray usage panel.
import { errorText } from "./bridge";
import type { Service } from "./service";
import type { FetchRecord } from "./staleness";
import type { UsageRecord } from "./types";

export interface TrayState {
  usage: UsageRecord | null;
  signedIn: boolean;
  loading: boolean;
  error: string | null;
  /** wall-clock time of the last successful load of the figures */
  fetchedAt: number | null;
}

export const initialTrayState: TrayState = { usage: null, signedIn: false, loading: true, error: null, fetchedAt: null };

/** The figures' fetch record: the last load failed when it left an error. */
export const trayFetch = (s: TrayState): FetchRecord => ({ fetchedAt: s.fetchedAt, failed: s.error !== null });

export type TrayView =
  | { kind: "message"; title: string; body: string }
  | { kind: "usage"; title: string; usage: UsageRecord };

/** What the panel shows; the first matching row wins. */
export function trayView(s: TrayState): TrayView {
  if (!s.signedIn) return { kind: "message", title: "Lumora", body: "未登录 · 打开主窗口授权" };
  if (!s.usage) {
    if (s.loading) return { kind: "message", title: "本周用量", body: "同步中…" };
    if (s.error) return { kind: "message", title: "本周用量", body: s.error };
    return { kind: "message", title: "本周用量", body: "暂无数据" };
  }
  const name = s.usage.plan?.name;
  return { kind: "usage", title: typeof name === "string" && name !== "" ? name : "暂无订阅", usage: s.usage };
}

/** One load; several may overlap, and the later-ending one writes last. */
export async function loadTray(
  service: Service,
  set: (patch: Partial<TrayState>) => void,
): Promise<void> {
  set({ loading: true, error: null });
  try {
    const apiKey = await service.readApiKey();
    if (apiKey === null) {
      set({ signedIn: false, usage: null, fetchedAt: null });
      return;
    }
    set({ signedIn: true });
    const usage = await service.fetchUsage(apiKey);
    set({ usage, fetchedAt: Date.now() });
  } catch (e) {
    // usage keeps its value: earlier figures stay on screen
    set({ error: errorText(e) || "用量查询失败" });
  } finally {
    set({ loading: false });
  }
}
