// The sign-in flow: a ticket, the browser, polling until the user confirms,
// the claim of the key, and what follows a sign-in (apply, restart).
import { errorText } from "./bridge";
import type { InstallDialog } from "./dialogs";
import type { PanelCore, Release } from "./panelCore";
import { hasPlan, type UsageRefresh } from "./usageRefresh";

export const POLL_INTERVAL_MS = 2000;
export const MAX_POLLS = 90;

const CANCELLED = "已取消授权，可重新登录";

interface Ticket {
  id: string;
  /** the user pressed "取消" */
  aborted: boolean;
  /** the claim has been sent */
  claiming: boolean;
  /** hands the panel back at a cancel, after which the flow must not touch it */
  release: Release;
}

/** What the flow uses of the rest of the panel. */
export interface SignInParts {
  usage: UsageRefresh;
  installDialog: InstallDialog;
  refreshStatus: () => Promise<unknown>;
}

export class SignIn {
  private ticket: Ticket | null = null;

  constructor(private core: PanelCore, private parts: SignInParts) {}

  async start(): Promise<void> {
    await this.core.whileBusy(
      (release) => this.run(release),
      { waitingForAuth: true, status: "打开浏览器授权…" },
      { waitingForAuth: false },
    );
  }

  private async run(release: Release): Promise<void> {
    const { core } = this;
    const { service, sleep } = core.deps;
    let ticket: Ticket | null = null;
    // Once the ticket exists, every wait ends the flow quietly when the user cancelled meanwhile.
    const step = async <T>(work: Promise<T>): Promise<T> => {
      const value = await work;
      if (ticket?.aborted) throw new Error(CANCELLED);
      return value;
    };
    try {
      const info = await service.createTicket();
      ticket = { id: info.ticketId, aborted: false, claiming: false, release };
      this.ticket = ticket;
      await step(service.openInBrowser(info.deviceUrl));
      core.show("请在浏览器完成登录并授权…");
      for (let poll = 0; poll < MAX_POLLS; poll++) {
        await step(sleep(POLL_INTERVAL_MS));
        const reply = await step(service.fetchTicket(ticket.id));
        if ("failure" in reply) return core.show(reply.failure);
        if (reply.status === "cancelled" || reply.status === "expired") return core.show("授权已取消，可重新登录");
        if (reply.status !== "confirmed") continue;
        // The claim is not cut short by a cancel: a key the service issues is kept.
        ticket.claiming = true;
        const claim = await service.claimTicket(ticket.id);
        const data = claim.data;
        if (data?.status === "confirmed" && typeof data.apiKey === "string" && data.apiKey !== "") {
          this.ticket = null;
          return await this.complete(data.apiKey);
        }
        if (ticket.aborted) return core.show(CANCELLED);
        if (data?.status === "consumed") return core.show("凭证已被领取，请重新点「一键授权登录」");
        const error = typeof claim.error === "string" ? claim.error : "";
        return core.show(error || "领取凭证失败");
      }
      core.show("登录超时，请重试");
    } catch (e) {
      if (!ticket?.aborted) core.show(errorText(e) || "登录失败");
      else if (ticket.claiming) core.show(CANCELLED);
    } finally {
      // a newer sign-in may own the ticket slot after a cancel handed the panel back
      if (this.ticket === ticket) this.ticket = null;
    }
  }

  /**
   * Hands the panel back at once; the cancel request goes out without being
   * waited on, since its outcome is ignored and a reply that never comes must
   * not keep the panel waiting. During the claim the flow ends itself.
   */
  cancel(): void {
    const ticket = this.ticket;
    if (!ticket || ticket.aborted) return;
    ticket.aborted = true;
    void this.core.deps.service.cancelTicket(ticket.id);
    if (ticket.claiming) return;
    this.ticket = null;
    ticket.release({ status: CANCELLED });
  }

  private async complete(apiKey: string): Promise<void> {
    const { core, parts } = this;
    const { service } = core.deps;
    const store = await service.loadSettingsStore();
    await store.set("apiKey", apiKey);
    core.set({ apiKey });
    const usage = await parts.usage.refresh(apiKey);
    try {
      if (hasPlan(usage)) {
        core.show(await service.applyAndRestart(apiKey));
        await parts.refreshStatus();
        return;
      }
      const status = await service.applyWithServiceModels(apiKey);
      core.set({ codexApplied: Boolean(status.applied) });
      core.show(status.applied ? await parts.installDialog.ask() : "登录成功，但 Codex 配置未生效");
    } catch (e) {
      core.show("登录成功，写入 Codex 失败：" + errorText(e));
    }
  }
}
