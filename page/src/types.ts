export interface UsagePlan {
  name?: string | null;
  period?: string | null;
  endsAt?: string | null;
  tokenQuota?: number | string | null;
}

export interface UsageRecord {
  plan?: UsagePlan | null;
  periodUsed?: number | string | null;
  totalUsed?: number | string | null;
  periodQuota?: number | string | null;
  totalGranted?: number | string | null;
  balance?: number | string | null;
}

export interface CodexCatalogModelInput {
  slug: string;
  displayName: string;
  description?: string;
  modality?: string;
  sortOrder: number;
}

export interface CodexConfigStatus {
  applied: boolean;
  codexHome: string;
  baseUrl: string | null;
  hasBackup: boolean;
  modelProvider: string | null;
  modelCount: number;
}

export interface RestartResult {
  killed: boolean;
  started: boolean;
  message: string;
}

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: unknown;
}

/** The Codex check's report after an apply: the user's own Codex against what was written. */
export interface CodexCheckReport {
  result: "passed" | "failed" | "no-codex";
  codex: string | null;
  version: string | null;
  message: string;
}
