// Answers of the native side, cut down from what the headless driver gives for a demo workspace.
import type {
  AppSettings,
  BootstrapPayload,
  ExecutionResult,
  ScanResponse,
  UpdateInfo,
  UsageStats,
} from "../types/commands";

export const SETTINGS: AppSettings = {
  safeModeOnly: true,
  includeHiddenRoots: true,
  quarantineRetentionDays: 14,
  preferDemoData: true,
  followSystemLanguage: true,
  language: "en",
};

export function workspace(settings: Partial<AppSettings> = {}): BootstrapPayload {
  return {
    targets: [
      {
        id: "demo-workspace",
        label: "Demo Workspace",
        path: "/src/fixtures/demo-workspace",
        kind: "demo",
        platform: ["macos", "windows"],
        selectedByDefault: true,
        exists: true,
      },
    ],
    history: [
      {
        id: "run-1",
        planId: "plan-0",
        mode: "demo",
        executedAt: "2026-12-17T08:30:48.342232600Z",
        summary: "Moved 1 item(s) to quarantine for safe review.",
        reclaimedBytes: 5000,
        itemCount: 1,
      },
    ],
    recovery: [
      {
        id: "rec-1",
        sourceRunId: "run-1",
        displayName: "old.zip",
        originalPath: "/home/u/Downloads/old.zip",
        quarantinePath: "/data/Vantrel/quarantine/run-1/item-old.zip",
        sizeBytes: 5000,
        deletedAt: "2026-12-17T08:30:48.342449054Z",
        expiresAt: "2026-12-31T08:30:48.342449074Z",
        restoredAt: null,
        restorable: true,
      },
      {
        id: "rec-0",
        sourceRunId: "run-0",
        displayName: "done.iso",
        originalPath: "/home/u/Downloads/done.iso",
        sizeBytes: 7000,
        restoredAt: "2026-12-16T10:00:00Z",
        restorable: true,
      },
    ],
    permissions: {
      standardGranted: true,
      elevatedAvailable: true,
      adminAvailable: false,
      notes: ["Standard user-space scanning and quarantine delete are available."],
    },
    settings: { ...SETTINGS, ...settings },
    llm: { provider: "openai-compatible", notes: [] },
  };
}

export const STATS: UsageStats = {
  last14Days: [
    {
      day: "2026-12-17",
      appOpen: 2,
      scanCompleted: 1,
      planExecuted: 1,
      recoveryRestored: 0,
      reclaimedBytes: 5000,
    },
  ],
  totalScans: 1,
  totalExecutions: 1,
  totalRestores: 0,
  totalReclaimedBytes: 5000,
};

export const UPDATE: UpdateInfo = {
  currentVersion: "1.0.1",
  latestVersion: "1.2.0",
  available: true,
  releaseUrl: "https://example.com/releases/v1.2.0",
  notes: ["GitHub release check returned 200 OK."],
};

// Three findings: a quarantine item, a guided item, and one that safe mode left out of the plan.
export function scanResponse(): ScanResponse {
  return {
    report: {
      scanId: "scan-1",
      mode: "demo",
      totalBytes: 4000000000,
      reclaimableBytes: 3000000000,
      findings: [
        {
          id: "f-dmg",
          name: "android-studio.dmg",
          path: "/demo/Downloads/android-studio.dmg",
          category: "download_installer",
          risk: "archive",
          action: "quarantine",
          reason: "Large installer or archive in Downloads looks stale.",
          impact: "The installer can usually be re-downloaded if needed.",
          expectedBytes: 1153433600,
          confidence: 0.89,
          tags: ["downloads"],
        },
        {
          id: "f-docker",
          name: "Docker data",
          path: "/demo/Docker",
          risk: "cautious",
          action: "guided_cleanup",
          reason:
            "Docker storage should be pruned through supported workflows instead of raw deletion.",
          impact: "Removing it directly can break images, containers, or volumes currently in use.",
          expectedBytes: 2147483648,
        },
        {
          id: "f-vm",
          name: "Windows 11.pvm",
          path: "/demo/Virtual Machines/Windows 11.pvm",
          risk: "blocked",
          action: "analyze_only",
          reason: "Virtual machine storage was detected.",
          impact: "VM disks and packages are high-value data.",
          expectedBytes: 3145728000,
        },
      ],
      hotspots: [
        { label: "Windows 11.pvm", path: "/demo/Virtual Machines", sizeBytes: 3145728000 },
      ],
      warnings: [
        "Built-in cloud explanation is currently unavailable. Vantrel kept deterministic rule-based explanations.",
      ],
    },
    plan: {
      id: "plan-1",
      reportId: "scan-1",
      generatedAt: "2026-12-17T08:30:39.190340473Z",
      items: [
        {
          id: "p-dmg",
          findingId: "f-dmg",
          name: "android-studio.dmg",
          path: "/demo/Downloads/android-studio.dmg",
          expectedBytes: 1153433600,
          action: "quarantine",
          risk: "archive",
          requiresElevation: false,
          recoverable: true,
          explanation: "Large installer or archive in Downloads looks stale.",
        },
        {
          id: "p-docker",
          findingId: "f-docker",
          name: "Docker data",
          action: "guided_cleanup",
          explanation: "Guided cleanup only.",
        },
      ],
      totalRecoverableBytes: 1153433600,
      safeItemCount: 1,
      guidedItemCount: 1,
    },
  };
}

export const EXECUTED: ExecutionResult = {
  run: {
    id: "run-2",
    planId: "plan-1",
    mode: "demo",
    executedAt: "2026-12-17T09:00:00Z",
    summary: "Moved 1 item(s) to quarantine for safe review.",
    reclaimedBytes: 1153433600,
    itemCount: 1,
  },
  recovery: [],
  skipped: [],
};
