import { useEffect, useState } from "preact/hooks";
import type { LumoraBridge } from "./bridge";
import { computeUsageMeter, formatTokens, quotaOf, usageHint, usedOf } from "./meter";
import type { Service } from "./service";
import { initialTrayState, loadTray, trayFetch, trayView, type TrayState } from "./trayPanel";
import { useStaleness } from "./useStaleness";
import { UsageMeterBar } from "./UsageMeterBar";
import type { UsageRecord } from "./types";

function UsageView({ title, usage, fetchedAt }: { title: string; usage: UsageRecord; fetchedAt: string | null }) {
  const meter = computeUsageMeter(usage);
  const hint = usageHint(meter.state);
  return (
    <div class={fetchedAt ? "tray-usage stale" : "tray-usage"}>
      <div class="tray-head">
        <span class="tray-title">{title}</span>
        <span class={`percent state-${meter.state}`}>{meter.displayPercent}</span>
      </div>
      <div class={`tray-balance state-${meter.state}`}>
        <span class="tray-label">剩余</span>
        <span class="tray-figure">{formatTokens(usage.balance)}</span>
        {fetchedAt && <span class="fetched-at">{fetchedAt}</span>}
      </div>
      <UsageMeterBar meter={meter} />
      {hint ? (
        <div class={`tray-meta hint state-${meter.state}`}>{hint}</div>
      ) : (
        <div class="tray-meta">{`已用 ${formatTokens(usedOf(usage))} / ${formatTokens(quotaOf(usage))}`}</div>
      )}
    </div>
  );
}

export function TrayPanelView({ service, bridge }: { service: Service; bridge: LumoraBridge }) {
  const [s, setS] = useState<TrayState>(initialTrayState);
  useEffect(() => {
    let alive = true;
    let current = initialTrayState;
    const set = (patch: Partial<TrayState>) => {
      if (!alive) return;
      current = { ...current, ...patch };
      setS(current);
    };
    const load = () => void loadTray(service, set);
    let unlisten: (() => void) | null = null;
    bridge
      .listen("tray-usage-refresh", load)
      .then((off) => {
        if (alive) unlisten = off;
        else off();
      })
      .catch(() => {})
      .finally(() => bridge.invoke("bridge.ready", {}).catch(() => {}));
    load();
    return () => {
      alive = false;
      unlisten?.();
    };
  }, [service, bridge]);

  const view = trayView(s);
  const fetchedAt = useStaleness(trayFetch(s));
  return (
    <div class="tray-panel">
      {view.kind === "usage" ? (
        <UsageView title={view.title} usage={view.usage} fetchedAt={fetchedAt} />
      ) : (
        <>
          <div class="tray-head">
            <span class="tray-title">{view.title}</span>
          </div>
          <div class="tray-empty">{view.body}</div>
        </>
      )}
    </div>
  );
}
