import { useEffect, useState } from "preact/hooks";
import { CodexCheckLine } from "./CodexCheckLine";
import { computeUsageMeter, formatTokens, quotaOf, usageHint, usedOf } from "./meter";
import { UsageMeterBar } from "./UsageMeterBar";
import { dateText, periodLabel } from "./format";
import type { MainPanel, PanelState } from "./mainPanel";
import { paceText } from "./pace";
import { useStaleness } from "./useStaleness";
import type { UsageRecord } from "./types";

function PlanLine({ usage }: { usage: UsageRecord }) {
  const plan = usage.plan;
  if (!plan) return <div class="plan-line muted">暂无订阅</div>;
  const period = periodLabel(plan.period);
  const ends = dateText(plan.endsAt);
  return (
    <div class="plan-line">
      <span class="plan-name">{plan.name == null ? "" : String(plan.name)}</span>
      {period !== "" && <span class="plan-tag">{period}</span>}
      {ends !== "" && <span class="plan-ends">至 {ends}</span>}
    </div>
  );
}

type SummaryProps = { usage: UsageRecord; codexApplied: boolean; fetchedAt: string | null; timeToEmpty: number | null };
function UsageSummary({ usage, codexApplied, fetchedAt, timeToEmpty }: SummaryProps) {
  const meter = computeUsageMeter(usage);
  const hint = usageHint(meter.state);
  const meta =
    `本周已用 ${formatTokens(usedOf(usage))} / 周额度 ${formatTokens(quotaOf(usage))}` +
    (codexApplied ? " · Codex 已接入" : " · Codex 未接入");
  return (
    <div class={`summary state-${meter.state}`}>
      <div class="summary-head">
        <div class="summary-left">
          <span class="summary-label">本周剩余</span>
          <span class="figure balance">{formatTokens(usage.balance)}</span>
        </div>
        {fetchedAt && <span class="fetched-at">{fetchedAt}</span>}
        <span class="percent" title={hint}>{meter.displayPercent}</span>
      </div>
      <UsageMeterBar meter={meter} />
      <div class="meta">
        {hint && <span class="hint">{hint}</span>}
        {hint ? ` · ${meta}` : meta}
      </div>
      {/* a pace from old figures would mislead */}
      {timeToEmpty !== null && !fetchedAt && <div class="pace">{paceText(timeToEmpty)}</div>}
    </div>
  );
}

function UsageBlock({ s }: { s: PanelState }) {
  const fetchedAt = useStaleness(s.usageFetch);
  if (!s.keyLoaded) {
    return (
      <div class="usage-block placeholder">
        <span class="figure">…</span>
      </div>
    );
  }
  if (s.apiKey !== null && s.usage) {
    return (
      <div class={fetchedAt ? "usage-block stale" : "usage-block"}>
        <PlanLine usage={s.usage} />
        <UsageSummary usage={s.usage} codexApplied={s.codexApplied} fetchedAt={fetchedAt} timeToEmpty={s.timeToEmpty} />
      </div>
    );
  }
  if (s.apiKey !== null) {
    return (
      <div class="usage-block placeholder">
        <span class="figure">…</span>
        <span class="sub">同步用量中…</span>
      </div>
    );
  }
  return (
    <div class="usage-block placeholder">
      <span class="figure signed-out">未登录</span>
      <span class="sub">授权后自动写入本机 Codex 配置</span>
    </div>
  );
}

type ButtonProps = { label: string; onClick: () => void; disabled?: boolean; primary?: boolean };
function Button({ label, onClick, disabled, primary }: ButtonProps) {
  return (
    <button type="button" class={primary ? "btn primary" : "btn"} disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}

function Actions({ s, panel }: { s: PanelState; panel: MainPanel }) {
  if (!s.keyLoaded) return null;
  const off = s.busy || s.installDialogOpen;
  if (s.apiKey !== null) {
    return (
      <div class="actions">
        <div class="row">
          <Button label="刷新" disabled={off} onClick={() => void panel.refresh()} />
          <Button label="购买" primary disabled={off} onClick={() => void panel.buy()} />
          <Button label="退出" disabled={off} onClick={() => void panel.signOut()} />
        </div>
        <div class="row">
          <Button label="安装" disabled={off} onClick={() => void panel.install()} />
          <Button label="清除配置" disabled={off} onClick={() => void panel.clear()} />
        </div>
      </div>
    );
  }
  if (s.waitingForAuth) {
    return (
      <div class="actions">
        <div class="row">
          <Button label="等待授权…" disabled onClick={() => {}} />
          <Button label="取消" primary onClick={() => panel.cancelSignIn()} />
        </div>
      </div>
    );
  }
  return (
    <div class="actions">
      <div class="row">
        <Button label="一键授权登录" primary disabled={off} onClick={() => void panel.signIn()} />
        {(s.codexApplied || s.busy) && <Button label="清除配置" disabled={off} onClick={() => void panel.clear()} />}
      </div>
    </div>
  );
}

type DialogProps = {
  title: string;
  body: string;
  buttons: Array<ButtonProps | null>;
};
function Dialog({ title, body, buttons }: DialogProps) {
  return (
    <div class="overlay">
      <div class="dialog" role="dialog" aria-modal="true" aria-label={title}>
        <div class="dialog-title">{title}</div>
        <div class="dialog-body">{body}</div>
        <div class="row">{buttons.map((b) => b && <Button key={b.label} {...b} />)}</div>
      </div>
    </div>
  );
}

export function MainPanelView({ panel }: { panel: MainPanel }) {
  const [s, setS] = useState(panel.state);
  useEffect(() => {
    const off = panel.subscribe(setS);
    setS(panel.state);
    return off;
  }, [panel]);

  // The background and the title bar's middle move the window.
  const onMouseDown = (e: MouseEvent) => {
    const target = e.target as Element;
    if (e.button !== 0 || target.closest("button, .dialog")) return;
    panel.startDragging();
  };

  const update = s.updateInfo;
  return (
    <div class="main-panel" onMouseDown={onMouseDown}>
      <div class="titlebar">
        <span class="brand">Lumora</span>
        <span class="drag-stretch" />
        <button type="button" class="win-btn" aria-label="最小化" onClick={() => panel.hideWindow()}>−</button>
        <button type="button" class="win-btn close" aria-label="关闭" onClick={() => panel.openQuitDialog()}>×</button>
      </div>
      <UsageBlock s={s} />
      <Actions s={s} panel={panel} />
      <CodexCheckLine />
      <div class="status" title={s.status}>{s.status}</div>
      {s.installDialogOpen && (
        <Dialog
          title="安装成功"
          body="Codex 需重启后才能使新配置生效。是否现在重启？"
          buttons={[
            { label: "稍后", disabled: s.restarting, onClick: () => panel.installLater() },
            { label: s.restarting ? "重启中…" : "重启", primary: true, disabled: s.restarting, onClick: () => panel.installRestart() },
          ]}
        />
      )}
      {s.updateDialogOpen && update && (
        <Dialog
          title={`发现新版本 ${update.version}`}
          body={update.notes || "有可用更新，建议立即安装。"}
          buttons={[
            update.forceUpdate ? null : { label: "稍后", disabled: s.updating, onClick: () => panel.updateLater() },
            { label: s.updating ? "更新中…" : "更新", primary: true, disabled: s.updating, onClick: () => void panel.updateNow() },
          ]}
        />
      )}
      {s.quitDialogOpen && (
        <Dialog
          title="退出应用"
          body="确定要退出 Lumora 吗？退出后托盘 / 菜单栏图标也会关闭。"
          buttons={[
            { label: "取消", disabled: s.quitting, onClick: () => panel.cancelQuit() },
            { label: s.quitting ? "退出中…" : "退出", primary: true, disabled: s.quitting, onClick: () => void panel.quit() },
          ]}
        />
      )}
    </div>
  );
}
