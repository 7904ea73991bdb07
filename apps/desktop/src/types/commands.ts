// The records that the seven commands exchange with the native side, in their JSON form. Only the
// fields that the page reads are typed as required; the rest are listed so that a record sent back
// (the plan of `execute_plan`) is seen whole, but the page never builds one of its own.

export type ScanMode = "focused" | "demo";
export type RiskLevel = "safe" | "archive" | "cautious" | "blocked";
export type ActionKind = "quarantine" | "guided_cleanup" | "analyze_only";

export interface AppSettings {
  safeModeOnly: boolean;
  includeHiddenRoots: boolean;
  quarantineRetentionDays: number;
  preferDemoData: boolean;
  followSystemLanguage: boolean;
  language: string;
}

export interface ScanTarget {
  id: string;
  label: string;
  path: string;
  exists: boolean;
  kind?: string;
  platform?: string[];
  selectedByDefault?: boolean;
}

export interface ExecutionRun {
  id: string;
  summary: string;
  executedAt: string;
  reclaimedBytes: number;
  planId?: string;
  mode?: string;
  itemCount?: number;
}

export interface RecoveryItem {
  id: string;
  displayName: string;
  originalPath: string;
  sizeBytes: number;
  restoredAt?: string | null;
  restorable: boolean;
  sourceRunId?: string;
  quarantinePath?: string;
  deletedAt?: string;
  expiresAt?: string | null;
}

export interface PermissionStatus {
  standardGranted: boolean;
  elevatedAvailable: boolean;
  adminAvailable: boolean;
  notes: string[];
}

export interface BootstrapPayload {
  targets: ScanTarget[];
  history: ExecutionRun[];
  recovery: RecoveryItem[];
  permissions: PermissionStatus;
  settings: AppSettings;
  llm?: unknown;
}

export interface DailyUsage {
  day: string;
  appOpen: number;
  scanCompleted: number;
  planExecuted: number;
  recoveryRestored: number;
  reclaimedBytes: number;
}

export interface UsageStats {
  last14Days: DailyUsage[];
  totalScans: number;
  totalExecutions: number;
  totalRestores: number;
  totalReclaimedBytes: number;
}

export interface UpdateInfo {
  currentVersion: string;
  latestVersion?: string | null;
  available: boolean;
  releaseUrl?: string | null;
  notes: string[];
}

export interface Finding {
  id: string;
  name: string;
  path: string;
  risk: RiskLevel;
  action: ActionKind;
  reason: string;
  impact: string;
  expectedBytes: number;
  category?: string;
  confidence?: number;
  tags?: string[];
  modifiedAt?: string | null;
  accessHint?: string | null;
}

export interface Hotspot {
  label: string;
  path: string;
  sizeBytes: number;
}

export interface ScanReport {
  findings: Finding[];
  reclaimableBytes: number;
  hotspots: Hotspot[];
  warnings: string[];
  scanId?: string;
  mode?: string;
  startedAt?: string;
  completedAt?: string;
  totalBytes?: number;
  scanTargets?: unknown[];
}

export interface PlanItem {
  id: string;
  findingId: string;
  name: string;
  action: ActionKind;
  explanation: string;
  path?: string;
  expectedBytes?: number;
  risk?: RiskLevel;
  requiresElevation?: boolean;
  recoverable?: boolean;
}

export interface Plan {
  items: PlanItem[];
  totalRecoverableBytes: number;
  safeItemCount: number;
  guidedItemCount: number;
  id?: string;
  reportId?: string;
  generatedAt?: string;
}

export interface ScanResponse {
  report: ScanReport;
  plan: Plan;
}

export interface ExecutionResult {
  run: ExecutionRun;
  recovery?: RecoveryItem[];
  skipped?: string[];
  // Why each item of `skipped` was not moved, at the same place.
  skippedCauses?: string[];
}

// Each command with the argument object it takes (`undefined`: none) and what it resolves with.
export interface Commands {
  bootstrap_payload: { args: undefined; result: BootstrapPayload };
  usage_stats: { args: undefined; result: UsageStats };
  check_for_updates: { args: undefined; result: UpdateInfo };
  run_scan: { args: { mode: ScanMode }; result: ScanResponse };
  execute_plan: { args: { plan: Plan; selectedItemIds: string[] }; result: ExecutionResult };
  restore_recovery_item: { args: { id: string }; result: unknown };
  update_settings: { args: { settings: AppSettings }; result: AppSettings };
}

export type CommandName = keyof Commands;
