// The main panel's state, its listeners and the one busy helper that every
// user action runs under. The jobs of the panel (sign-in, usage, dialogs,
// updates) share this core; mainPanel.ts puts them together.
import type { LumoraBridge } from "./bridge";
import type { Service } from "./service";
import { noFetchYet, type FetchRecord } from "./staleness";
import type { UsageRecord } from "./types";
import type { UpdateInfo } from "./updates";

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

/** Gives the panel back before the action ends; the end then leaves it alone. */
export type Release = (patch?: Partial<PanelState>) => void;

export class PanelCore {
  state: PanelState = { ...initialPanelState };
  private listeners = new Set<(s: PanelState) => void>();

  constructor(readonly deps: PanelDeps) {}

  subscribe(fn: (s: PanelState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  set(patch: Partial<PanelState>) {
    this.state = { ...this.state, ...patch };
    for (const fn of this.listeners) fn(this.state);
  }

  show(status: string) {
    this.set({ status });
  }

  /** True when a user action may start now. */
  canAct(): boolean {
    return !this.state.busy && !this.state.installDialogOpen;
  }

  /**
   * Runs one user action with the panel busy, unless another one runs or the
   * install dialog is open. `start` joins busy at the beginning, `end` the
   * hand-back; the action may hand the panel back early (a cancel), after
   * which a newer action may own it and this one's end touches nothing.
   */
  async whileBusy(
    work: (release: Release) => Promise<void>,
    start: Partial<PanelState> = {},
    end: Partial<PanelState> = {},
  ): Promise<void> {
    if (!this.canAct()) return;
    this.set({ ...start, busy: true });
    let released = false;
    const release: Release = (patch = {}) => {
      if (released) return;
      released = true;
      this.set({ ...end, ...patch, busy: false });
    };
    try {
      await work(release);
    } finally {
      release();
    }
  }
}
