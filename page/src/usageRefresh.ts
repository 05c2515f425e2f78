// The panel's usage figures: the refreshes the user and the timer ask for,
// the pace they feed, and the allowance alerts decided after each.
import { errorText } from "./bridge";
import { computeUsageMeter } from "./meter";
import { addSample, timeToEmpty, type UsageSample } from "./pace";
import type { PanelCore, PanelState } from "./panelCore";
import type { RefreshOutcome } from "./refreshSchedule";
import { UsageFetchError } from "./service";
import { noFetchYet } from "./staleness";
import type { UsageRecord } from "./types";
import { alertText, decideAlert, isAlertState, NOTIFIED_KEY } from "./usageAlerts";

export const hasPlan = (usage: UsageRecord | null | undefined) =>
  usage !== null && usage !== undefined && usage.plan !== undefined && usage.plan !== null;

export class UsageRefresh {
  // usage fetches under way: a background refresh never joins one
  private fetches = 0;
  // allowance alerts are decided one refresh after the other
  private alerts: Promise<void> = Promise.resolve();
  // the week's figures from this program's own fetches, for the pace
  private series: UsageSample[] = [];

  constructor(private core: PanelCore) {}

  /** Fetches the figures and says so on the status line; undefined when the fetch failed. */
  async refresh(apiKey: string): Promise<UsageRecord | null | undefined> {
    this.fetches += 1;
    try {
      const usage = await this.core.deps.service.fetchUsage(apiKey);
      this.core.set({ ...this.fetched(usage), status: "已同步用量" });
      void this.alertOn(usage);
      return usage;
    } catch (e) {
      this.core.set({ ...this.fetchFailed(), status: errorText(e) || "用量查询失败" });
      return undefined;
    } finally {
      this.fetches -= 1;
    }
  }

  /**
   * The timed refresh: updates the meter only. The status line may be what
   * the user is reading, and nothing is applied.
   */
  async inBackground(): Promise<RefreshOutcome> {
    const { apiKey } = this.core.state;
    if (apiKey === null || this.fetches > 0) return { kind: "skipped" };
    this.fetches += 1;
    let usage: UsageRecord | null;
    try {
      usage = await this.core.deps.service.fetchUsage(apiKey);
    } catch (e) {
      if (this.core.state.apiKey === apiKey) this.core.set(this.fetchFailed());
      return { kind: "failed", retryAfterMs: e instanceof UsageFetchError ? e.retryAfterMs : undefined };
    } finally {
      this.fetches -= 1;
    }
    // signed out meanwhile: the figures are no longer anyone's
    if (this.core.state.apiKey !== apiKey) return { kind: "skipped" };
    this.core.set(this.fetched(usage));
    await this.alertOn(usage);
    return { kind: "ok" };
  }

  /** Signed out: the figures and their pace go. */
  forget(): Partial<PanelState> {
    this.series = [];
    return { usage: null, usageFetch: noFetchYet, timeToEmpty: null };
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
    return { usageFetch: { ...this.core.state.usageFetch, failed: true } };
  }

  /** One notification per crossing into a worse state, remembered across restarts. */
  private alertOn(usage: UsageRecord | null): Promise<void> {
    if (!usage) return this.alerts;
    const meter = computeUsageMeter(usage);
    const { service, bridge } = this.core.deps;
    const decide = async () => {
      const store = await service.loadSettingsStore();
      const stored = await store.get(NOTIFIED_KEY);
      const { notify, notified } = decideAlert(isAlertState(stored) ? stored : null, meter.state);
      if (notified === null && stored !== null) await store.delete(NOTIFIED_KEY);
      if (notified !== null && notified !== stored) await store.set(NOTIFIED_KEY, notified);
      // stored first: a notification that fails is not repeated at every refresh
      if (notify !== null) await bridge.invoke("notification.show", { text: alertText(meter) });
    };
    this.alerts = this.alerts.then(decide).catch(() => {});
    return this.alerts;
  }
}
