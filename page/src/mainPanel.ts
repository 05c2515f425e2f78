// State and flows of the main panel, kept apart from the view so that tests
// drive them with a fake bridge, a fake fetch and a fake clock.
import { errorText, type LumoraBridge } from "./bridge";
import type { EventName, Events } from "./bridgeContract";
import { computeUsageMeter } from "./meter";
import { addSample, timeToEmpty, type UsageSample } from "./pace";
import type { RefreshOutcome } from "./refreshSchedule";
import { modelCountSuffix, UsageFetchError, type Service } from "./service";
import { noFetchYet, type FetchRecord } from "./staleness";
import type { CodexConfigStatus, UpdateMetadata, UsageRecord } from "./types";
import { alertText, decideAlert, isAlertState, NOTIFIED_KEY } from "./usageAlerts";

export interface UpdateInfo {
  version: string;
  notes: string;
  forceUpdate: boolean;
}

export interface PanelState {
  apiKey: string | null;
  /** the stored key has been read; until then the panel offers nothing to do */
  keyLoaded: boolean;
  usage: UsageRecord | null;
  /** when the figures were fetched, and whether the last attempt failed */
  usageFetch: FetchRecord;
  /** ms from the last fetch until the allowance runs out at the current pace, when within a week */
  timeToEmpty: number | null;
  status: string;
  busy: boolean;
  waitingForAuth: boolean;
  codexApplied: boolean;
  installDialogOpen: boolean;
  restarting: boolean;
  updateDialogOpen: boolean;
  updating: boolean;
  updateInfo: UpdateInfo | null;
  quitDialogOpen: boolean;
  quitting: boolean;
}

export const initialPanelState: PanelState = {
  apiKey: null,
  keyLoaded: false,
  usage: null,
  usageFetch: noFetchYet,
  timeToEmpty: null,
  status: "",
  busy: false,
  waitingForAuth: false,
  codexApplied: false,
  installDialogOpen: false,
  restarting: false,
  updateDialogOpen: false,
  updating: false,
  updateInfo: null,
  quitDialogOpen: false,
  quitting: false,
};

export interface PanelDeps {
  service: Service;
  bridge: LumoraBridge;
  sleep: (ms: number) => Promise<void>;
}

interface Ticket {
  id: string;
  /** the user pressed "取消" */
  aborted: boolean;
  /** the claim has been sent */
  claiming: boolean;
  /** the cancel already gave the panel back, so the flow must not touch it */
  handedBack: boolean;
}

const CANCELLED = "已取消授权，可重新登录";

export const POLL_INTERVAL_MS = 2000;
export const MAX_POLLS = 90;

/** Forced when the manifest says so; `force_update` counts only without `forceUpdate`. */
export function isForcedUpdate(rawJson: unknown): boolean {
  if (rawJson === null || typeof rawJson !== "object") return false;
  const m = rawJson as Record<string, unknown>;
  const flag = m.forceUpdate ?? m.force_update;
  return Boolean(flag);
}

export const hasPlan = (usage: UsageRecord | null | undefined) =>
  usage !== null && usage !== undefined && usage.plan !== undefined && usage.plan !== null;

export class MainPanel {
  state: PanelState = { ...initialPanelState };
  private listeners = new Set<(s: PanelState) => void>();
  private ticket: Ticket | null = null;
  // callers waiting on the open install dialog, and those waiting for the next one
  private installWaiters: Array<(text: string) => void> = [];
  private nextInstallWaiters: Array<(text: string) => void> = [];
  private pendingUpdate: UpdateMetadata | null = null;
  private unlisten: Array<() => void> = [];
  // usage fetches under way: a background refresh never joins one
  private usageFetches = 0;
  // allowance alerts are decided one refresh after the other
  private alerts: Promise<void> = Promise.resolve();
  // the week's figures from this program's own fetches, for the pace
  private series: UsageSample[] = [];

  constructor(private deps: PanelDeps) {}

  subscribe(fn: (s: PanelState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<PanelState>) {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn(this.state);
  }

  private show(status: string) {
    this.set({ status });
  }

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

  async refreshUsage(apiKey: string): Promise<UsageRecord | null | undefined> {
    this.usageFetches += 1;
    try {
      const usage = await this.deps.service.fetchUsage(apiKey);
      this.set({ ...this.fetched(usage), status: "已同步用量" });
      void this.alertOn(usage);
      return usage;
    } catch (e) {
      this.set({ ...this.fetchFailed(), status: errorText(e) || "用量查询失败" });
      return undefined;
    } finally {
      this.usageFetches -= 1;
    }
  }

  /**
   * The timed refresh: updates the meter only. The status line may be what
   * the user is reading, and nothing is applied.
   */
  async refreshInBackground(): Promise<RefreshOutcome> {
    const { apiKey } = this.state;
    if (apiKey === null || this.usageFetches > 0) return { kind: "skipped" };
    this.usageFetches += 1;
    let usage: UsageRecord | null;
    try {
      usage = await this.deps.service.fetchUsage(apiKey);
    } catch (e) {
      if (this.state.apiKey === apiKey) this.set(this.fetchFailed());
      return { kind: "failed", retryAfterMs: e instanceof UsageFetchError ? e.retryAfterMs : undefined };
    } finally {
      this.usageFetches -= 1;
    }
    // signed out meanwhile: the figures are no longer anyone's
    if (this.state.apiKey !== apiKey) return { kind: "skipped" };
    this.set(this.fetched(usage));
    await this.alertOn(usage);
    return { kind: "ok" };
  }

  /** The state after a successful fetch: fresh figures, one more sample for the pace. */
  private fetched(usage: UsageRecord | null): Partial<PanelState> {
    const at = Date.now();
    if (usage) {
      const meter = computeUsageMeter(usage);
      // without a quota there is nothing to run out of
      this.series = meter.state === "none" ? [] : addSample(this.series, { at, used: meter.used, remaining: meter.remaining });
    }
    return { usage, usageFetch: { fetchedAt: at, failed: false }, timeToEmpty: timeToEmpty(this.series) };
  }

  private fetchFailed(): Partial<PanelState> {
    return { usageFetch: { ...this.state.usageFetch, failed: true } };
  }

  /** One notification per crossing into a worse state, remembered across restarts. */
  private alertOn(usage: UsageRecord | null): Promise<void> {
    if (!usage) return this.alerts;
    const meter = computeUsageMeter(usage);
    const decide = async () => {
      const store = await this.deps.service.loadSettingsStore();
      const stored = await store.get(NOTIFIED_KEY);
      const { notify, notified } = decideAlert(isAlertState(stored) ? stored : null, meter.state);
      if (notified === null && stored !== null) await store.delete(NOTIFIED_KEY);
      if (notified !== null && notified !== stored) await store.set(NOTIFIED_KEY, notified);
      // stored first: a notification that fails is not repeated at every refresh
      if (notify !== null) await this.deps.bridge.invoke("notification.show", { text: alertText(meter) });
    };
    this.alerts = this.alerts.then(decide).catch(() => {});
    return this.alerts;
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

  async checkForUpdate(): Promise<void> {
    let update: UpdateMetadata | null = null;
    try {
      update = await this.deps.bridge.invoke("check_desktop_update", { apiBase: this.deps.service.baseUrl });
    } catch {
      return;
    }
    if (!update) return;
    this.pendingUpdate = update;
    this.set({
      updateInfo: {
        version: String(update.version ?? ""),
        notes: typeof update.body === "string" ? update.body.trim() : "",
        forceUpdate: isForcedUpdate(update.rawJson),
      },
      updateDialogOpen: true,
    });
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

  /**
   * Opens the install-succeeded dialog and yields the text of the user's
   * choice. A caller arriving while the dialog waits for an answer shares
   * that answer (one restart covers both installs); one arriving while the
   * dialog's restart runs gets a dialog of its own once that restart ends,
   * since its install may have come after Codex was restarted.
   */
  askRestartAfterInstall(): Promise<string> {
    return new Promise<string>((resolve) => {
      if (this.state.restarting) {
        this.nextInstallWaiters.push(resolve);
        return;
      }
      this.installWaiters.push(resolve);
      this.set({ installDialogOpen: true });
    });
  }

  installLater() {
    void this.answerInstall("later");
  }

  installRestart() {
    void this.answerInstall("restart");
  }

  private async answerInstall(choice: "later" | "restart") {
    if (!this.state.installDialogOpen || this.state.restarting) return;
    const waiters = this.installWaiters.splice(0);
    let text = "已安装 Codex 配置 · 请手动重启 Codex 使配置生效";
    if (choice === "restart") {
      this.set({ restarting: true });
      text = await this.deps.service.restartCodexMessage().catch(errorText);
    }
    this.installWaiters = this.nextInstallWaiters.splice(0);
    this.set({ restarting: false, installDialogOpen: this.installWaiters.length > 0 });
    for (const resolve of waiters) resolve(text);
  }

  /** True when a user action may start now. */
  private canAct(): boolean {
    return !this.state.busy && !this.state.installDialogOpen;
  }

  /** Runs one user action with the panel busy, unless another one runs or the install dialog is open. */
  private async whileBusy(work: () => Promise<void>, status?: string): Promise<void> {
    if (!this.canAct()) return;
    this.set(status === undefined ? { busy: true } : { busy: true, status });
    try {
      await work();
    } finally {
      this.set({ busy: false });
    }
  }

  async signIn(): Promise<void> {
    if (!this.canAct() || this.state.waitingForAuth) return;
    const { service, sleep } = this.deps;
    this.set({ busy: true, waitingForAuth: true, status: "打开浏览器授权…" });
    let ticket: Ticket | null = null;
    // Once the ticket exists, every wait ends the flow quietly when the user cancelled meanwhile.
    const step = async <T>(work: Promise<T>): Promise<T> => {
      const value = await work;
      if (ticket?.aborted) throw new Error(CANCELLED);
      return value;
    };
    try {
      const info = await service.createTicket();
      ticket = { id: info.ticketId, aborted: false, claiming: false, handedBack: false };
      this.ticket = ticket;
      await step(service.openInBrowser(info.deviceUrl));
      this.show("请在浏览器完成登录并授权…");
      for (let poll = 0; poll < MAX_POLLS; poll++) {
        await step(sleep(POLL_INTERVAL_MS));
        const reply = await step(service.fetchTicket(ticket.id));
        if ("failure" in reply) return this.show(reply.failure);
        if (reply.status === "cancelled" || reply.status === "expired") return this.show("授权已取消，可重新登录");
        if (reply.status !== "confirmed") continue;
        // The claim is not cut short by a cancel: a key the service issues is kept.
        ticket.claiming = true;
        const claim = await service.claimTicket(ticket.id);
        const data = claim.data;
        if (data?.status === "confirmed" && typeof data.apiKey === "string" && data.apiKey !== "") {
          this.ticket = null;
          return await this.completeSignIn(data.apiKey);
        }
        if (ticket.aborted) return this.show(CANCELLED);
        if (data?.status === "consumed") return this.show("凭证已被领取，请重新点「一键授权登录」");
        const error = typeof claim.error === "string" ? claim.error : "";
        return this.show(error || "领取凭证失败");
      }
      this.show("登录超时，请重试");
    } catch (e) {
      if (!ticket?.aborted) this.show(errorText(e) || "登录失败");
      else if (ticket.claiming) this.show(CANCELLED);
    } finally {
      // a cancel outside the claim has already handed the panel back; a newer sign-in may own it now
      if (!ticket?.handedBack) {
        if (this.ticket === ticket) this.ticket = null;
        this.set({ waitingForAuth: false, busy: false });
      }
    }
  }

  /**
   * Hands the panel back at once; the cancel request goes out without being
   * waited on, since its outcome is ignored and a reply that never comes must
   * not keep the panel waiting. During the claim the flow ends itself.
   */
  cancelSignIn(): void {
    const ticket = this.ticket;
    if (!ticket || ticket.aborted) return;
    ticket.aborted = true;
    void this.deps.service.cancelTicket(ticket.id);
    if (ticket.claiming) return;
    ticket.handedBack = true;
    this.ticket = null;
    this.set({ status: CANCELLED, waitingForAuth: false, busy: false });
  }

  private async completeSignIn(apiKey: string): Promise<void> {
    const { service } = this.deps;
    const store = await service.loadSettingsStore();
    await store.set("apiKey", apiKey);
    this.set({ apiKey });
    const usage = await this.refreshUsage(apiKey);
    try {
      if (hasPlan(usage)) {
        this.show(await service.applyAndRestart(apiKey));
        await this.refreshStatus();
        return;
      }
      const status = await service.applyWithServiceModels(apiKey);
      this.set({ codexApplied: Boolean(status.applied) });
      this.show(status.applied ? await this.askRestartAfterInstall() : "登录成功，但 Codex 配置未生效");
    } catch (e) {
      this.show("登录成功，写入 Codex 失败：" + errorText(e));
    }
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
        this.series = [];
        this.set({ apiKey: null, usage: null, usageFetch: noFetchYet, timeToEmpty: null });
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
    await this.whileBusy(async () => {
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
    }, "打开购买页…");
  }

  updateLater() {
    if (this.state.updateInfo?.forceUpdate || this.state.updating) return;
    this.pendingUpdate = null;
    this.set({ updateDialogOpen: false, updating: false, updateInfo: null });
  }

  async updateNow(): Promise<void> {
    if (this.state.updating) return;
    const update = this.pendingUpdate;
    if (!update) {
      this.set({ updateDialogOpen: false });
      return;
    }
    const { bridge } = this.deps;
    this.set({ updating: true, status: "正在下载更新…" });
    try {
      await bridge.invoke("updater.download_and_install", { rid: update.rid });
      this.show("更新完成，正在重启…");
      await bridge.invoke("process.restart", {});
    } catch (e) {
      this.set({ updating: false, status: "更新失败：" + errorText(e) });
    }
  }

  openQuitDialog() {
    this.set({ quitDialogOpen: true });
  }

  cancelQuit() {
    if (!this.state.quitting) this.set({ quitDialogOpen: false });
  }

  async quit(): Promise<void> {
    if (this.state.quitting) return;
    this.set({ quitting: true });
    try {
      await this.deps.bridge.invoke("process.exit", { code: 0 });
    } catch (e) {
      this.set({ quitting: false, quitDialogOpen: false, status: errorText(e) || "退出失败" });
    }
  }

  hideWindow() {
    this.deps.bridge.invoke("window.hide", {}).catch(() => {});
  }

  startDragging() {
    this.deps.bridge.invoke("window.start_dragging", {}).catch(() => {});
  }
}
