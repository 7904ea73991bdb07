// The page's own texts in its six languages, the translator for the native side's known
// sentences, and the byte and date formats. Everything here is constant data and pure functions
// that never throw: a language outside the six reads as English, an unknown key shows itself.

export const LANGUAGE_OPTIONS = [
  { code: "en", label: "English" },
  { code: "zh-CN", label: "简体中文" },
  { code: "ja", label: "日本語" },
  { code: "ko", label: "한국어" },
  { code: "ar", label: "العربية" },
  { code: "hi", label: "हिन्दी" },
] as const;

export type LanguageCode = (typeof LANGUAGE_OPTIONS)[number]["code"];

function isLanguageCode(language: string): language is LanguageCode {
  return LANGUAGE_OPTIONS.some((option) => option.code === language);
}

// The same rule as the native catalogue: the first two letters, case-sensitively, so that both
// sides always pick the same language for a tag.
export function normalizeLanguage(tag?: string | null): LanguageCode {
  if (!tag) return "en";
  if (tag.startsWith("zh")) return "zh-CN";
  if (tag.startsWith("ja")) return "ja";
  if (tag.startsWith("ko")) return "ko";
  if (tag.startsWith("ar")) return "ar";
  if (tag.startsWith("hi")) return "hi";
  return "en";
}

export function isRtlLanguage(language: string): boolean {
  return language === "ar";
}

// The `legacy.` rows are the native catalogue's texts of the same messages, character for
// character in every language: the translator below recognises them by their English wording.
// Change them only together with the catalogue.

const EN_UI = {
  "screens.overview": "Overview",
  "screens.smartClean": "Smart Clean",
  "screens.stats": "Stats",
  "screens.history": "History",
  "screens.recovery": "Recovery",
  "screens.permissions": "Permissions",
  "screens.settings": "Settings",
  // The first stop of the keyboard, shown only while it has the focus: past the sidebar and the
  // scan buttons to the screen itself.
  "screens.skip": "Skip to content",
  "brand.chip": "LLM + Rules",
  "brand.footer": "Recovery-first cleanup for developer-heavy machines.",
  "hero.eyebrow": "Explainable cleanup for real developer machines",
  "hero.title": "Scan, classify, preview, quarantine, recover.",
  "hero.copy":
    "Vantrel prioritizes build artifacts, AI backups, downloads, caches, Docker data, and VM footprints. The LLM explains. The rule engine decides.",
  "hero.scanFocused": "Run Focused Scan",
  "hero.scanDemo": "Run Demo Scan",
  "metrics.lastScan": "Last Scan Reclaimable",
  "metrics.quarantine": "Quarantine Ready",
  "metrics.recovery": "Recovery Buffer",
  "metrics.runs": "Executed Runs",
  "metrics.noScan": "No scan yet",
  "metrics.buildPlan": "Build a plan with a scan",
  "metrics.runsHint": "Recent actions are logged in local SQLite history.",
  "overview.hotspots": "Hotspots",
  "overview.targets": "Recommended Targets",
  "overview.runScanHint": "Run a scan to rank the largest actionable hotspots.",
  "smart.mode": "Mode",
  "smart.filter": "Filter findings",
  "smart.findings": "Smart Clean Findings",
  "smart.plan": "Execution Plan",
  "smart.quarantineReady": "Quarantine-ready",
  "smart.guidedOnly": "Guided only",
  "smart.execute": "Execute Selected Quarantine Items",
  "smart.note":
    "Only quarantine items are executed automatically. Guided cleanup and analyze-only items stay reviewable and constrained.",
  "history.title": "Execution History",
  "recovery.title": "Recovery Queue",
  "recovery.restore": "Restore",
  "recovery.restored": "Restored",
  // What a screen reader says of an item's restore button: the visible word first, in every
  // language, so that the name a user hears holds the one they see.
  "recovery.restoreItem": "Restore {name}",
  "permissions.title": "Permissions",
  "permissions.subtitle": "Least privilege, explicit elevation",
  "permissions.standard": "Standard",
  "permissions.elevated": "Elevated",
  "permissions.admin": "Administrator",
  "permissions.granted": "Granted",
  "permissions.available": "Available",
  "permissions.unavailable": "Unavailable",
  "settings.title": "Settings",
  "settings.subtitle": "Global product defaults",
  "settings.safeMode": "Safe Mode only",
  "settings.hiddenRoots": "Include hidden roots",
  "settings.demoMode": "Prefer demo mode on launch",
  "settings.retention": "Quarantine retention days",
  "settings.language": "Language",
  "settings.save": "Save Settings",
  "settings.version": "Current Version",
  "settings.checkUpdates": "Check for Updates",
  "settings.noRelease": "No public release yet.",
  "stats.title": "Daily Usage Statistics",
  "stats.subtitle": "Local analytics for product usage and reclaimed space",
  "stats.totalScans": "Total Scans",
  "stats.totalExecutions": "Total Executions",
  "stats.totalRestores": "Total Restores",
  "stats.totalReclaimed": "Total Reclaimed",
  "stats.day": "Day",
  "stats.appOpen": "Launches",
  "stats.scan": "Scans",
  "stats.execute": "Executions",
  "stats.restore": "Restores",
  "stats.reclaimed": "Reclaimed",
  "findings.noneTitle": "No cleanup candidates yet",
  "findings.noneBody": "Run a focused scan or the seeded demo scan to generate findings.",
  "findings.action.quarantine": "Move to quarantine",
  "findings.action.guided_cleanup": "Guided cleanup",
  "findings.action.analyze_only": "Analyze only",
  "status.loading": "Workspace is loading.",
  "status.ready": "Ready. Run a focused scan or use the seeded demo workspace.",
  "status.scanDemo": "Scanning the demo workspace...",
  "status.scanFocused": "Scanning focused system targets...",
  "status.scanDone": "{count} candidate(s) classified.",
  "status.scanFailed": "Scan failed: {error}",
  "status.execute": "Executing quarantine plan...",
  "status.executeFailed": "Execution failed: {error}",
  "status.notMoved": "{count} item(s) were not moved: {error}",
  "status.restore": "Restoring {name}...",
  "status.restoreDone": "Restored {name}.",
  "status.restoreFailed": "Restore failed: {error}",
  "status.settingsSaved": "Settings saved.",
  "status.settingsFailed": "Saving settings failed: {error}",
} as const;

const ZH_CN_UI: Record<UiKey, string> = {
  "screens.overview": "概览",
  "screens.smartClean": "智能清理",
  "screens.stats": "统计",
  "screens.history": "历史",
  "screens.recovery": "恢复",
  "screens.permissions": "权限",
  "screens.settings": "设置",
  "screens.skip": "跳到内容",
  "brand.chip": "LLM + 规则",
  "brand.footer": "面向开发密集型机器的恢复优先清理。",
  "hero.eyebrow": "面向真实开发机器的可解释清理",
  "hero.title": "扫描、分类、预览、隔离、恢复。",
  "hero.copy":
    "Vantrel 优先处理构建产物、AI 备份、下载、缓存、Docker 数据和虚拟机占用。LLM 负责解释，规则引擎负责决策。",
  "hero.scanFocused": "运行重点扫描",
  "hero.scanDemo": "运行演示扫描",
  "metrics.lastScan": "上次扫描可回收",
  "metrics.quarantine": "可隔离",
  "metrics.recovery": "恢复缓冲区",
  "metrics.runs": "已执行次数",
  "metrics.noScan": "尚未扫描",
  "metrics.buildPlan": "扫描后生成计划",
  "metrics.runsHint": "最近的操作记录在本地 SQLite 历史中。",
  "overview.hotspots": "热点",
  "overview.targets": "推荐目标",
  "overview.runScanHint": "运行扫描以排列最大的可处理热点。",
  "smart.mode": "模式",
  "smart.filter": "筛选发现项",
  "smart.findings": "智能清理发现项",
  "smart.plan": "执行计划",
  "smart.quarantineReady": "可隔离",
  "smart.guidedOnly": "仅向导",
  "smart.execute": "执行所选隔离项目",
  "smart.note": "只有 quarantine 项目会自动执行。向导清理和仅分析项目保持可审阅且受限。",
  "history.title": "执行历史",
  "recovery.title": "恢复队列",
  "recovery.restore": "恢复",
  "recovery.restored": "已恢复",
  "recovery.restoreItem": "恢复 {name}",
  "permissions.title": "权限",
  "permissions.subtitle": "最小权限，显式提权",
  "permissions.standard": "标准",
  "permissions.elevated": "提权",
  "permissions.admin": "管理员",
  "permissions.granted": "已授予",
  "permissions.available": "可用",
  "permissions.unavailable": "不可用",
  "settings.title": "设置",
  "settings.subtitle": "全局产品默认值",
  "settings.safeMode": "仅安全模式",
  "settings.hiddenRoots": "包含隐藏根目录",
  "settings.demoMode": "启动时优先演示模式",
  "settings.retention": "隔离保留天数",
  "settings.language": "语言",
  "settings.save": "保存设置",
  "settings.version": "当前版本",
  "settings.checkUpdates": "检查更新",
  "settings.noRelease": "尚无公开发布版本。",
  "stats.title": "每日使用统计",
  "stats.subtitle": "产品使用与回收空间的本地分析",
  "stats.totalScans": "扫描总数",
  "stats.totalExecutions": "执行总数",
  "stats.totalRestores": "恢复总数",
  "stats.totalReclaimed": "总回收",
  "stats.day": "日期",
  "stats.appOpen": "启动",
  "stats.scan": "扫描",
  "stats.execute": "执行",
  "stats.restore": "恢复",
  "stats.reclaimed": "已回收",
  "findings.noneTitle": "暂无清理候选项",
  "findings.noneBody": "运行重点扫描或预置的演示扫描以生成发现项。",
  "findings.action.quarantine": "移至隔离区",
  "findings.action.guided_cleanup": "向导清理",
  "findings.action.analyze_only": "仅分析",
  "status.loading": "正在加载工作区。",
  "status.ready": "就绪。运行重点扫描或使用预置的演示工作区。",
  "status.scanDemo": "正在扫描演示工作区...",
  "status.scanFocused": "正在扫描重点系统目标...",
  "status.scanDone": "已分类 {count} 个候选项。",
  "status.scanFailed": "扫描失败：{error}",
  "status.execute": "正在执行隔离计划...",
  "status.executeFailed": "执行失败：{error}",
  "status.notMoved": "{count} 个项目未移动：{error}",
  "status.restore": "正在恢复 {name}...",
  "status.restoreDone": "已恢复 {name}。",
  "status.restoreFailed": "恢复失败：{error}",
  "status.settingsSaved": "设置已保存。",
  "status.settingsFailed": "保存设置失败：{error}",
};

const JA_UI: Record<UiKey, string> = {
  "screens.overview": "概要",
  "screens.smartClean": "スマートクリーン",
  "screens.stats": "統計",
  "screens.history": "履歴",
  "screens.recovery": "復元",
  "screens.permissions": "権限",
  "screens.settings": "設定",
  "screens.skip": "コンテンツにスキップ",
  "brand.chip": "LLM + ルール",
  "brand.footer": "開発者向けマシンのための復元優先クリーンアップ。",
  "hero.eyebrow": "実際の開発マシンのための説明可能なクリーンアップ",
  "hero.title": "スキャン、分類、プレビュー、隔離、復元。",
  "hero.copy":
    "Vantrel はビルド成果物、AI バックアップ、ダウンロード、キャッシュ、Docker データ、VM の使用量を優先します。LLM が説明し、ルールエンジンが判断します。",
  "hero.scanFocused": "重点スキャンを実行",
  "hero.scanDemo": "デモスキャンを実行",
  "metrics.lastScan": "前回スキャンの回収可能量",
  "metrics.quarantine": "隔離準備済み",
  "metrics.recovery": "復元バッファ",
  "metrics.runs": "実行回数",
  "metrics.noScan": "まだスキャンしていません",
  "metrics.buildPlan": "スキャンで計画を作成",
  "metrics.runsHint": "最近の操作はローカルの SQLite 履歴に記録されます。",
  "overview.hotspots": "ホットスポット",
  "overview.targets": "推奨ターゲット",
  "overview.runScanHint": "スキャンを実行して、対処可能な最大のホットスポットを順位付けします。",
  "smart.mode": "モード",
  "smart.filter": "検出結果を絞り込み",
  "smart.findings": "スマートクリーンの検出結果",
  "smart.plan": "実行計画",
  "smart.quarantineReady": "隔離可能",
  "smart.guidedOnly": "ガイドのみ",
  "smart.execute": "選択した隔離項目を実行",
  "smart.note":
    "自動で実行されるのは quarantine 項目のみです。ガイド付きクリーンアップと分析のみの項目は確認可能で制限されたままです。",
  "history.title": "実行履歴",
  "recovery.title": "復元キュー",
  "recovery.restore": "復元",
  "recovery.restored": "復元済み",
  "recovery.restoreItem": "復元: {name}",
  "permissions.title": "権限",
  "permissions.subtitle": "最小権限、明示的な昇格",
  "permissions.standard": "標準",
  "permissions.elevated": "昇格",
  "permissions.admin": "管理者",
  "permissions.granted": "付与済み",
  "permissions.available": "利用可能",
  "permissions.unavailable": "利用不可",
  "settings.title": "設定",
  "settings.subtitle": "製品全体の既定値",
  "settings.safeMode": "セーフモードのみ",
  "settings.hiddenRoots": "隠しルートを含める",
  "settings.demoMode": "起動時にデモモードを優先",
  "settings.retention": "隔離の保持日数",
  "settings.language": "言語",
  "settings.save": "設定を保存",
  "settings.version": "現在のバージョン",
  "settings.checkUpdates": "更新を確認",
  "settings.noRelease": "公開リリースはまだありません。",
  "stats.title": "日別の利用統計",
  "stats.subtitle": "製品の利用状況と回収容量のローカル分析",
  "stats.totalScans": "スキャン総数",
  "stats.totalExecutions": "実行総数",
  "stats.totalRestores": "復元総数",
  "stats.totalReclaimed": "総回収量",
  "stats.day": "日付",
  "stats.appOpen": "起動",
  "stats.scan": "スキャン",
  "stats.execute": "実行",
  "stats.restore": "復元",
  "stats.reclaimed": "回収量",
  "findings.noneTitle": "クリーンアップ候補はまだありません",
  "findings.noneBody":
    "重点スキャンまたは用意されたデモスキャンを実行して検出結果を生成してください。",
  "findings.action.quarantine": "隔離へ移動",
  "findings.action.guided_cleanup": "ガイド付きクリーンアップ",
  "findings.action.analyze_only": "分析のみ",
  "status.loading": "ワークスペースを読み込んでいます。",
  "status.ready":
    "準備完了。重点スキャンを実行するか、用意されたデモワークスペースを使用してください。",
  "status.scanDemo": "デモワークスペースをスキャン中...",
  "status.scanFocused": "重点システムターゲットをスキャン中...",
  "status.scanDone": "{count} 件を分類しました。",
  "status.scanFailed": "スキャン失敗: {error}",
  "status.execute": "隔離計画を実行中...",
  "status.executeFailed": "実行失敗: {error}",
  "status.notMoved": "{count} 件は移動されませんでした: {error}",
  "status.restore": "{name} を復元中...",
  "status.restoreDone": "{name} を復元しました。",
  "status.restoreFailed": "復元失敗: {error}",
  "status.settingsSaved": "設定を保存しました。",
  "status.settingsFailed": "設定の保存に失敗しました: {error}",
};

const KO_UI: Record<UiKey, string> = {
  "screens.overview": "개요",
  "screens.smartClean": "스마트 정리",
  "screens.stats": "통계",
  "screens.history": "기록",
  "screens.recovery": "복구",
  "screens.permissions": "권한",
  "screens.settings": "설정",
  "screens.skip": "본문으로 건너뛰기",
  "brand.chip": "LLM + 규칙",
  "brand.footer": "개발 작업이 많은 머신을 위한 복구 우선 정리.",
  "hero.eyebrow": "실제 개발 머신을 위한 설명 가능한 정리",
  "hero.title": "스캔, 분류, 미리보기, 격리, 복구.",
  "hero.copy":
    "Vantrel은 빌드 산출물, AI 백업, 다운로드, 캐시, Docker 데이터, VM 사용 공간을 우선 처리합니다. LLM은 설명하고 규칙 엔진은 결정합니다.",
  "hero.scanFocused": "집중 스캔 실행",
  "hero.scanDemo": "데모 스캔 실행",
  "metrics.lastScan": "마지막 스캔 회수 가능",
  "metrics.quarantine": "격리 준비됨",
  "metrics.recovery": "복구 버퍼",
  "metrics.runs": "실행된 작업",
  "metrics.noScan": "아직 스캔 없음",
  "metrics.buildPlan": "스캔으로 계획 만들기",
  "metrics.runsHint": "최근 작업은 로컬 SQLite 기록에 저장됩니다.",
  "overview.hotspots": "핫스팟",
  "overview.targets": "추천 대상",
  "overview.runScanHint": "스캔을 실행해 처리 가능한 가장 큰 핫스팟의 순위를 매기세요.",
  "smart.mode": "모드",
  "smart.filter": "발견 항목 필터",
  "smart.findings": "스마트 정리 발견 항목",
  "smart.plan": "실행 계획",
  "smart.quarantineReady": "격리 가능",
  "smart.guidedOnly": "가이드 전용",
  "smart.execute": "선택한 격리 항목 실행",
  "smart.note":
    "quarantine 항목만 자동으로 실행됩니다. 가이드 정리 및 분석 전용 항목은 검토 가능하고 제한된 상태로 유지됩니다.",
  "history.title": "실행 기록",
  "recovery.title": "복구 대기열",
  "recovery.restore": "복구",
  "recovery.restored": "복구됨",
  "recovery.restoreItem": "복구: {name}",
  "permissions.title": "권한",
  "permissions.subtitle": "최소 권한, 명시적 권한 상승",
  "permissions.standard": "표준",
  "permissions.elevated": "상승",
  "permissions.admin": "관리자",
  "permissions.granted": "허용됨",
  "permissions.available": "사용 가능",
  "permissions.unavailable": "사용 불가",
  "settings.title": "설정",
  "settings.subtitle": "전역 제품 기본값",
  "settings.safeMode": "안전 모드만",
  "settings.hiddenRoots": "숨겨진 루트 포함",
  "settings.demoMode": "시작 시 데모 모드 우선",
  "settings.retention": "격리 보관 일수",
  "settings.language": "언어",
  "settings.save": "설정 저장",
  "settings.version": "현재 버전",
  "settings.checkUpdates": "업데이트 확인",
  "settings.noRelease": "아직 공개 릴리스가 없습니다.",
  "stats.title": "일일 사용 통계",
  "stats.subtitle": "제품 사용량과 회수 공간에 대한 로컬 분석",
  "stats.totalScans": "총 스캔",
  "stats.totalExecutions": "총 실행",
  "stats.totalRestores": "총 복구",
  "stats.totalReclaimed": "총 회수량",
  "stats.day": "날짜",
  "stats.appOpen": "앱 실행",
  "stats.scan": "스캔",
  "stats.execute": "실행",
  "stats.restore": "복구",
  "stats.reclaimed": "회수량",
  "findings.noneTitle": "아직 정리 후보가 없습니다",
  "findings.noneBody": "집중 스캔 또는 준비된 데모 스캔을 실행해 발견 항목을 생성하세요.",
  "findings.action.quarantine": "격리로 이동",
  "findings.action.guided_cleanup": "가이드 정리",
  "findings.action.analyze_only": "분석 전용",
  "status.loading": "워크스페이스를 불러오는 중입니다.",
  "status.ready": "준비되었습니다. 집중 스캔을 실행하거나 준비된 데모 워크스페이스를 사용하세요.",
  "status.scanDemo": "데모 워크스페이스 스캔 중...",
  "status.scanFocused": "집중 시스템 대상 스캔 중...",
  "status.scanDone": "{count}개 항목을 분류했습니다.",
  "status.scanFailed": "스캔 실패: {error}",
  "status.execute": "격리 계획 실행 중...",
  "status.executeFailed": "실행 실패: {error}",
  "status.notMoved": "{count}개 항목이 이동되지 않았습니다: {error}",
  "status.restore": "{name} 복구 중...",
  "status.restoreDone": "{name} 복구 완료.",
  "status.restoreFailed": "복구 실패: {error}",
  "status.settingsSaved": "설정이 저장되었습니다.",
  "status.settingsFailed": "설정 저장 실패: {error}",
};

const AR_UI: Record<UiKey, string> = {
  "screens.overview": "نظرة عامة",
  "screens.smartClean": "التنظيف الذكي",
  "screens.stats": "الإحصاءات",
  "screens.history": "السجل",
  "screens.recovery": "الاستعادة",
  "screens.permissions": "الأذونات",
  "screens.settings": "الإعدادات",
  "screens.skip": "انتقل إلى المحتوى",
  "brand.chip": "LLM + القواعد",
  "brand.footer": "تنظيف يضع الاستعادة أولًا لأجهزة المطورين المزدحمة.",
  "hero.eyebrow": "تنظيف قابل للتفسير لأجهزة المطورين الحقيقية",
  "hero.title": "افحص، صنّف، عاين، اعزل، استعد.",
  "hero.copy":
    "يعطي Vantrel الأولوية لمخرجات البناء والنسخ الاحتياطية للذكاء الاصطناعي والتنزيلات وذاكرات التخزين المؤقت وبيانات Docker ومساحة الأجهزة الافتراضية. يشرح LLM، ويقرر محرك القواعد.",
  "hero.scanFocused": "تشغيل الفحص المركّز",
  "hero.scanDemo": "تشغيل الفحص التجريبي",
  "metrics.lastScan": "القابل للاسترداد في آخر فحص",
  "metrics.quarantine": "جاهز للعزل",
  "metrics.recovery": "مخزن الاستعادة",
  "metrics.runs": "العمليات المنفذة",
  "metrics.noScan": "لا يوجد فحص بعد",
  "metrics.buildPlan": "أنشئ خطة عبر الفحص",
  "metrics.runsHint": "تُسجَّل الإجراءات الأخيرة في سجل SQLite المحلي.",
  "overview.hotspots": "النقاط الساخنة",
  "overview.targets": "الأهداف الموصى بها",
  "overview.runScanHint": "شغّل فحصًا لترتيب أكبر النقاط الساخنة القابلة للمعالجة.",
  "smart.mode": "الوضع",
  "smart.filter": "تصفية النتائج",
  "smart.findings": "نتائج التنظيف الذكي",
  "smart.plan": "خطة التنفيذ",
  "smart.quarantineReady": "جاهز للعزل",
  "smart.guidedOnly": "إرشادي فقط",
  "smart.execute": "تنفيذ عناصر العزل المحددة",
  "smart.note":
    "لا تُنفَّذ تلقائيًا إلا عناصر quarantine. تبقى عناصر التنظيف الإرشادي والتحليل فقط قابلة للمراجعة ومقيدة.",
  "history.title": "سجل التنفيذ",
  "recovery.title": "قائمة الاستعادة",
  "recovery.restore": "استعادة",
  "recovery.restored": "تمت الاستعادة",
  "recovery.restoreItem": "استعادة {name}",
  "permissions.title": "الأذونات",
  "permissions.subtitle": "أقل امتياز، ورفع صريح للصلاحيات",
  "permissions.standard": "قياسي",
  "permissions.elevated": "مرتفع",
  "permissions.admin": "المسؤول",
  "permissions.granted": "ممنوح",
  "permissions.available": "متاح",
  "permissions.unavailable": "غير متاح",
  "settings.title": "الإعدادات",
  "settings.subtitle": "الإعدادات الافتراضية العامة للمنتج",
  "settings.safeMode": "الوضع الآمن فقط",
  "settings.hiddenRoots": "تضمين الجذور المخفية",
  "settings.demoMode": "تفضيل الوضع التجريبي عند التشغيل",
  "settings.retention": "أيام الاحتفاظ في العزل",
  "settings.language": "اللغة",
  "settings.save": "حفظ الإعدادات",
  "settings.version": "الإصدار الحالي",
  "settings.checkUpdates": "التحقق من التحديثات",
  "settings.noRelease": "لا يوجد إصدار عام بعد.",
  "stats.title": "إحصاءات الاستخدام اليومية",
  "stats.subtitle": "تحليلات محلية لاستخدام المنتج والمساحة المستردة",
  "stats.totalScans": "إجمالي عمليات الفحص",
  "stats.totalExecutions": "إجمالي عمليات التنفيذ",
  "stats.totalRestores": "إجمالي عمليات الاستعادة",
  "stats.totalReclaimed": "إجمالي المساحة المستردة",
  "stats.day": "اليوم",
  "stats.appOpen": "مرات التشغيل",
  "stats.scan": "عمليات الفحص",
  "stats.execute": "عمليات التنفيذ",
  "stats.restore": "عمليات الاستعادة",
  "stats.reclaimed": "المساحة المستردة",
  "findings.noneTitle": "لا توجد عناصر تنظيف بعد",
  "findings.noneBody": "شغّل فحصًا مركّزًا أو الفحص التجريبي الجاهز لإنشاء النتائج.",
  "findings.action.quarantine": "نقل إلى العزل",
  "findings.action.guided_cleanup": "تنظيف إرشادي",
  "findings.action.analyze_only": "تحليل فقط",
  "status.loading": "جارٍ تحميل مساحة العمل.",
  "status.ready": "جاهز. شغّل فحصًا مركّزًا أو استخدم مساحة العمل التجريبية الجاهزة.",
  "status.scanDemo": "جارٍ فحص مساحة العمل التجريبية...",
  "status.scanFocused": "جارٍ فحص أهداف النظام المركّزة...",
  "status.scanDone": "تم تصنيف {count} عنصرًا.",
  "status.scanFailed": "فشل الفحص: {error}",
  "status.execute": "جارٍ تنفيذ خطة العزل...",
  "status.executeFailed": "فشل التنفيذ: {error}",
  "status.notMoved": "لم يتم نقل {count} من العناصر: {error}",
  "status.restore": "جارٍ استعادة {name}...",
  "status.restoreDone": "تمت استعادة {name}.",
  "status.restoreFailed": "فشلت الاستعادة: {error}",
  "status.settingsSaved": "تم حفظ الإعدادات.",
  "status.settingsFailed": "فشل حفظ الإعدادات: {error}",
};

const HI_UI: Record<UiKey, string> = {
  "screens.overview": "अवलोकन",
  "screens.smartClean": "स्मार्ट क्लीन",
  "screens.stats": "आँकड़े",
  "screens.history": "इतिहास",
  "screens.recovery": "रिकवरी",
  "screens.permissions": "अनुमतियाँ",
  "screens.settings": "सेटिंग्स",
  "screens.skip": "सामग्री पर जाएँ",
  "brand.chip": "LLM + नियम",
  "brand.footer": "डेवलपर-भारी मशीनों के लिए रिकवरी-प्रथम क्लीनअप।",
  "hero.eyebrow": "असली डेवलपर मशीनों के लिए समझाने योग्य क्लीनअप",
  "hero.title": "स्कैन, वर्गीकरण, पूर्वावलोकन, क्वारंटीन, रिकवरी।",
  "hero.copy":
    "Vantrel बिल्ड आर्टिफ़ैक्ट, AI बैकअप, डाउनलोड, कैश, Docker डेटा और VM फ़ुटप्रिंट को प्राथमिकता देता है। LLM समझाता है। नियम इंजन निर्णय लेता है।",
  "hero.scanFocused": "फ़ोकस्ड स्कैन चलाएँ",
  "hero.scanDemo": "डेमो स्कैन चलाएँ",
  "metrics.lastScan": "पिछले स्कैन में मुक्त करने योग्य",
  "metrics.quarantine": "क्वारंटीन के लिए तैयार",
  "metrics.recovery": "रिकवरी बफ़र",
  "metrics.runs": "निष्पादित रन",
  "metrics.noScan": "अभी तक कोई स्कैन नहीं",
  "metrics.buildPlan": "स्कैन से योजना बनाएँ",
  "metrics.runsHint": "हाल की गतिविधियाँ स्थानीय SQLite इतिहास में दर्ज होती हैं।",
  "overview.hotspots": "हॉटस्पॉट",
  "overview.targets": "अनुशंसित लक्ष्य",
  "overview.runScanHint": "सबसे बड़े कार्रवाई योग्य हॉटस्पॉट क्रमित करने के लिए स्कैन चलाएँ।",
  "smart.mode": "मोड",
  "smart.filter": "परिणाम फ़िल्टर करें",
  "smart.findings": "स्मार्ट क्लीन परिणाम",
  "smart.plan": "निष्पादन योजना",
  "smart.quarantineReady": "क्वारंटीन-तैयार",
  "smart.guidedOnly": "केवल गाइडेड",
  "smart.execute": "चयनित क्वारंटीन आइटम निष्पादित करें",
  "smart.note":
    "केवल quarantine आइटम अपने आप निष्पादित होते हैं। गाइडेड क्लीनअप और केवल-विश्लेषण आइटम समीक्षा योग्य और सीमित रहते हैं।",
  "history.title": "निष्पादन इतिहास",
  "recovery.title": "रिकवरी कतार",
  "recovery.restore": "रीस्टोर करें",
  "recovery.restored": "रीस्टोर हुआ",
  "recovery.restoreItem": "रीस्टोर करें: {name}",
  "permissions.title": "अनुमतियाँ",
  "permissions.subtitle": "न्यूनतम विशेषाधिकार, स्पष्ट उन्नयन",
  "permissions.standard": "मानक",
  "permissions.elevated": "उन्नत",
  "permissions.admin": "एडमिनिस्ट्रेटर",
  "permissions.granted": "प्रदान",
  "permissions.available": "उपलब्ध",
  "permissions.unavailable": "अनुपलब्ध",
  "settings.title": "सेटिंग्स",
  "settings.subtitle": "वैश्विक उत्पाद डिफ़ॉल्ट",
  "settings.safeMode": "केवल सेफ़ मोड",
  "settings.hiddenRoots": "छिपे रूट शामिल करें",
  "settings.demoMode": "लॉन्च पर डेमो मोड को प्राथमिकता दें",
  "settings.retention": "क्वारंटीन रखने के दिन",
  "settings.language": "भाषा",
  "settings.save": "सेटिंग्स सहेजें",
  "settings.version": "वर्तमान संस्करण",
  "settings.checkUpdates": "अपडेट जांचें",
  "settings.noRelease": "अभी कोई सार्वजनिक रिलीज़ नहीं।",
  "stats.title": "दैनिक उपयोग आँकड़े",
  "stats.subtitle": "उत्पाद उपयोग और मुक्त स्थान का स्थानीय विश्लेषण",
  "stats.totalScans": "कुल स्कैन",
  "stats.totalExecutions": "कुल निष्पादन",
  "stats.totalRestores": "कुल रीस्टोर",
  "stats.totalReclaimed": "कुल मुक्त स्थान",
  "stats.day": "दिन",
  "stats.appOpen": "लॉन्च",
  "stats.scan": "स्कैन",
  "stats.execute": "निष्पादन",
  "stats.restore": "रीस्टोर",
  "stats.reclaimed": "मुक्त स्थान",
  "findings.noneTitle": "अभी तक कोई क्लीनअप उम्मीदवार नहीं",
  "findings.noneBody": "परिणाम बनाने के लिए फ़ोकस्ड स्कैन या तैयार डेमो स्कैन चलाएँ।",
  "findings.action.quarantine": "क्वारंटीन में ले जाएँ",
  "findings.action.guided_cleanup": "गाइडेड क्लीनअप",
  "findings.action.analyze_only": "केवल विश्लेषण",
  "status.loading": "वर्कस्पेस लोड हो रहा है।",
  "status.ready": "तैयार। फ़ोकस्ड स्कैन चलाएँ या तैयार डेमो वर्कस्पेस का उपयोग करें।",
  "status.scanDemo": "डेमो वर्कस्पेस स्कैन हो रहा है...",
  "status.scanFocused": "फ़ोकस्ड सिस्टम लक्ष्य स्कैन हो रहे हैं...",
  "status.scanDone": "{count} उम्मीदवार वर्गीकृत हुए।",
  "status.scanFailed": "स्कैन विफल: {error}",
  "status.execute": "क्वारंटीन योजना निष्पादित हो रही है...",
  "status.executeFailed": "निष्पादन विफल: {error}",
  "status.notMoved": "{count} आइटम स्थानांतरित नहीं हुए: {error}",
  "status.restore": "{name} रीस्टोर हो रहा है...",
  "status.restoreDone": "{name} रीस्टोर हुआ।",
  "status.restoreFailed": "रीस्टोर विफल: {error}",
  "status.settingsSaved": "सेटिंग्स सहेजी गईं।",
  "status.settingsFailed": "सेटिंग्स सहेजना विफल: {error}",
};

const EN_MESSAGES = {
  "modes.focused": "Focused",
  "modes.demo": "Demo",
  "risk.safe": "Safe",
  "risk.archive": "Archive",
  "risk.cautious": "Cautious",
  "risk.blocked": "Blocked",
  "status.bootstrapFailed": "Bootstrap failed: {error}",
  "legacy.execution.noneMoved":
    "No files were moved. Either the items require guided cleanup or the targets are no longer present.",
  "legacy.execution.moved": "Moved {count} item(s) to quarantine for safe review.",
  "legacy.update.noPublicRelease": "No public GitHub release exists yet for this repository.",
  "legacy.update.checkReturned": "GitHub release check returned {status}.",
  "legacy.scan.llmUnavailable":
    "Built-in cloud explanation is currently unavailable. Vantrel kept deterministic rule-based explanations.",
  "legacy.scan.noCandidates":
    "No high-yield cleanup candidates were found in the selected targets.",
  "legacy.permissions.standard":
    "Standard user-space scanning and quarantine delete are available.",
  "legacy.permissions.guided":
    "Guided cleanup items like Docker and VM storage remain constrained by design.",
  "legacy.permissions.admin":
    "Administrator-only cleanup should stay behind explicit confirmation and platform helpers.",
  "legacy.llm.endpoint": "The LLM endpoint is built into the application.",
  "legacy.llm.primary": "The primary model is locked to the built-in provider configuration.",
  "legacy.llm.fallback":
    "If the request fails, Vantrel keeps deterministic rule-based explanations.",
  "legacy.recovery.notFound": "Recovery item not found.",
  "legacy.recovery.alreadyRestored": "This recovery item has already been restored.",
  "legacy.recovery.sourceMissing": "Quarantine source no longer exists.",
  "legacy.recovery.destinationExists": "Original destination already exists.",
} as const;

const ZH_CN_MESSAGES: Record<MessageKey, string> = {
  "modes.focused": "重点",
  "modes.demo": "演示",
  "risk.safe": "安全",
  "risk.archive": "归档",
  "risk.cautious": "谨慎",
  "risk.blocked": "阻止",
  "status.bootstrapFailed": "初始化失败：{error}",
  "legacy.execution.noneMoved": "未移动任何文件。可能所选项目需要向导清理，或目标已经不存在。",
  "legacy.execution.moved": "已移动 {count} 个项目到隔离区，等待安全复核。",
  "legacy.update.noPublicRelease": "该仓库目前还没有公开的 GitHub Release。",
  "legacy.update.checkReturned": "GitHub Release 检查返回了 {status}。",
  "legacy.scan.llmUnavailable": "内置云端解释当前不可用，Vantrel 已继续使用确定性的规则说明。",
  "legacy.scan.noCandidates": "在所选路径中未发现高收益清理候选项。",
  "legacy.permissions.standard": "普通用户空间扫描与隔离删除可直接使用。",
  "legacy.permissions.guided": "Docker 与虚拟机等向导型清理项目默认保持受限。",
  "legacy.permissions.admin": "管理员级清理应始终经过显式确认和平台辅助流程。",
  "legacy.llm.endpoint": "LLM 接口已内置在应用程序中。",
  "legacy.llm.primary": "主模型已锁定为内置提供方配置。",
  "legacy.llm.fallback": "请求失败时，Vantrel 会回退到确定性的规则说明。",
  "legacy.recovery.notFound": "未找到恢复项目。",
  "legacy.recovery.alreadyRestored": "该恢复项目已经被还原。",
  "legacy.recovery.sourceMissing": "隔离区源文件已不存在。",
  "legacy.recovery.destinationExists": "原始目标位置已存在同名内容。",
};

const JA_MESSAGES: Record<MessageKey, string> = {
  "modes.focused": "重点",
  "modes.demo": "デモ",
  "risk.safe": "安全",
  "risk.archive": "アーカイブ",
  "risk.cautious": "注意",
  "risk.blocked": "ブロック",
  "status.bootstrapFailed": "初期化失敗: {error}",
  "legacy.execution.noneMoved":
    "移動されたファイルはありません。項目がガイド付きクリーンアップを必要とするか、対象がすでに存在しない可能性があります。",
  "legacy.execution.moved": "安全確認のため {count} 件を隔離へ移動しました。",
  "legacy.update.noPublicRelease": "このリポジトリにはまだ公開 GitHub Release がありません。",
  "legacy.update.checkReturned": "GitHub Release の確認結果は {status} でした。",
  "legacy.scan.llmUnavailable":
    "組み込みクラウド説明は現在利用できません。Vantrel は決定論的なルール説明を使用しました。",
  "legacy.scan.noCandidates":
    "選択した対象では高い効果のクリーンアップ候補が見つかりませんでした。",
  "legacy.permissions.standard": "標準ユーザー領域のスキャンと隔離削除は利用できます。",
  "legacy.permissions.guided": "Docker や仮想マシンなどのガイド項目は設計上制約されたままです。",
  "legacy.permissions.admin":
    "管理者専用のクリーンアップは明示的な確認とプラットフォーム補助の後ろに置くべきです。",
  "legacy.llm.endpoint": "LLM エンドポイントはアプリに組み込まれています。",
  "legacy.llm.primary": "主モデルは組み込みプロバイダー構成に固定されています。",
  "legacy.llm.fallback": "要求が失敗しても、Vantrel は決定論的なルール説明を維持します。",
  "legacy.recovery.notFound": "復元項目が見つかりません。",
  "legacy.recovery.alreadyRestored": "この復元項目はすでに元へ戻されています。",
  "legacy.recovery.sourceMissing": "隔離元が存在しません。",
  "legacy.recovery.destinationExists": "元の保存先にすでに同名の項目があります。",
};

const KO_MESSAGES: Record<MessageKey, string> = {
  "modes.focused": "집중",
  "modes.demo": "데모",
  "risk.safe": "안전",
  "risk.archive": "보관",
  "risk.cautious": "주의",
  "risk.blocked": "차단",
  "status.bootstrapFailed": "초기화 실패: {error}",
  "legacy.execution.noneMoved":
    "이동된 파일이 없습니다. 선택 항목이 가이드 정리를 필요로 하거나 대상이 이미 사라졌을 수 있습니다.",
  "legacy.execution.moved": "안전 검토를 위해 {count}개 항목을 격리로 이동했습니다.",
  "legacy.update.noPublicRelease": "이 저장소에는 아직 공개 GitHub 릴리스가 없습니다.",
  "legacy.update.checkReturned": "GitHub 릴리스 확인 결과는 {status}였습니다.",
  "legacy.scan.llmUnavailable":
    "내장 클라우드 설명을 현재 사용할 수 없어 Vantrel이 결정론적 규칙 설명을 유지했습니다.",
  "legacy.scan.noCandidates": "선택한 대상에서 고효율 정리 후보를 찾지 못했습니다.",
  "legacy.permissions.standard": "표준 사용자 영역 스캔과 격리 삭제를 사용할 수 있습니다.",
  "legacy.permissions.guided":
    "Docker 및 가상 머신 같은 가이드형 정리 항목은 설계상 제한된 상태로 유지됩니다.",
  "legacy.permissions.admin":
    "관리자 전용 정리는 명시적 확인과 플랫폼 보조 흐름 뒤에 있어야 합니다.",
  "legacy.llm.endpoint": "LLM 엔드포인트는 애플리케이션에 내장되어 있습니다.",
  "legacy.llm.primary": "기본 모델은 내장 제공자 구성으로 고정되어 있습니다.",
  "legacy.llm.fallback": "요청이 실패해도 Vantrel은 결정론적 규칙 설명을 유지합니다.",
  "legacy.recovery.notFound": "복구 항목을 찾을 수 없습니다.",
  "legacy.recovery.alreadyRestored": "이 복구 항목은 이미 복원되었습니다.",
  "legacy.recovery.sourceMissing": "격리 원본이 더 이상 존재하지 않습니다.",
  "legacy.recovery.destinationExists": "원래 대상 위치에 이미 항목이 존재합니다.",
};

const AR_MESSAGES: Record<MessageKey, string> = {
  "modes.focused": "مركّز",
  "modes.demo": "تجريبي",
  "risk.safe": "آمن",
  "risk.archive": "أرشيف",
  "risk.cautious": "حذر",
  "risk.blocked": "محظور",
  "status.bootstrapFailed": "فشل التهيئة: {error}",
  "legacy.execution.noneMoved":
    "لم يتم نقل أي ملفات. قد تكون العناصر تحتاج إلى تنظيف إرشادي أو أن الأهداف لم تعد موجودة.",
  "legacy.execution.moved": "تم نقل {count} عنصرًا إلى العزل للمراجعة الآمنة.",
  "legacy.update.noPublicRelease": "لا يوجد إصدار GitHub عام لهذا المستودع بعد.",
  "legacy.update.checkReturned": "أعاد فحص GitHub Releases الحالة {status}.",
  "legacy.scan.llmUnavailable":
    "التفسير السحابي المدمج غير متاح حاليًا، لذا استمر Vantrel باستخدام التفسيرات الحتمية.",
  "legacy.scan.noCandidates": "لم يتم العثور على عناصر تنظيف عالية العائد في المسارات المحددة.",
  "legacy.permissions.standard": "فحص مساحة المستخدم القياسية والحذف إلى العزل متاحان.",
  "legacy.permissions.guided":
    "تبقى عناصر التنظيف الإرشادي مثل Docker وتخزين الآلات الافتراضية مقيدة بحسب التصميم.",
  "legacy.permissions.admin":
    "يجب أن يبقى التنظيف المخصص للمسؤول خلف تأكيد صريح ومساعدات خاصة بالنظام.",
  "legacy.llm.endpoint": "نقطة نهاية LLM مدمجة داخل التطبيق.",
  "legacy.llm.primary": "النموذج الأساسي مقفل على إعدادات المزود المدمج.",
  "legacy.llm.fallback": "إذا فشل الطلب، يحتفظ Vantrel بالتفسيرات الحتمية المعتمدة على القواعد.",
  "legacy.recovery.notFound": "لم يتم العثور على عنصر الاستعادة.",
  "legacy.recovery.alreadyRestored": "تمت استعادة هذا العنصر بالفعل.",
  "legacy.recovery.sourceMissing": "مصدر العزل لم يعد موجودًا.",
  "legacy.recovery.destinationExists": "الوجهة الأصلية موجودة بالفعل.",
};

const HI_MESSAGES: Record<MessageKey, string> = {
  "modes.focused": "फ़ोकस्ड",
  "modes.demo": "डेमो",
  "risk.safe": "सुरक्षित",
  "risk.archive": "आर्काइव",
  "risk.cautious": "सावधान",
  "risk.blocked": "अवरुद्ध",
  "status.bootstrapFailed": "प्रारंभ विफल: {error}",
  "legacy.execution.noneMoved":
    "कोई फ़ाइल नहीं हटाई गई। संभव है कि आइटम गाइडेड क्लीनअप मांगते हों या लक्ष्य अब मौजूद न हों।",
  "legacy.execution.moved": "सुरक्षित समीक्षा के लिए {count} आइटम क्वारंटीन में भेजे गए।",
  "legacy.update.noPublicRelease": "इस रिपॉज़िटरी के लिए अभी कोई सार्वजनिक GitHub रिलीज़ नहीं है।",
  "legacy.update.checkReturned": "GitHub रिलीज़ जांच ने {status} लौटाया।",
  "legacy.scan.llmUnavailable":
    "बिल्ट-इन क्लाउड व्याख्या अभी उपलब्ध नहीं है, इसलिए Vantrel ने निर्धारक नियम-आधारित व्याख्या जारी रखी।",
  "legacy.scan.noCandidates": "चयनित लक्ष्यों में कोई उच्च-लाभ क्लीनअप उम्मीदवार नहीं मिला।",
  "legacy.permissions.standard": "मानक यूज़र-स्पेस स्कैन और क्वारंटीन डिलीट उपलब्ध हैं।",
  "legacy.permissions.guided":
    "Docker और वर्चुअल मशीन जैसे गाइडेड क्लीनअप आइटम डिज़ाइन के अनुसार सीमित रहते हैं।",
  "legacy.permissions.admin": "एडमिन-स्तर क्लीनअप को स्पष्ट पुष्टि और प्लेटफ़ॉर्म हेल्पर के पीछे रहना चाहिए।",
  "legacy.llm.endpoint": "LLM एंडपॉइंट एप्लिकेशन में बिल्ट-इन है।",
  "legacy.llm.primary": "प्राइमरी मॉडल बिल्ट-इन प्रोवाइडर कॉन्फ़िगरेशन पर लॉक है।",
  "legacy.llm.fallback":
    "यदि अनुरोध विफल हो जाए तो Vantrel निर्धारक नियम-आधारित व्याख्याएँ बनाए रखता है।",
  "legacy.recovery.notFound": "रिकवरी आइटम नहीं मिला।",
  "legacy.recovery.alreadyRestored": "यह रिकवरी आइटम पहले ही रीस्टोर हो चुका है।",
  "legacy.recovery.sourceMissing": "क्वारंटीन स्रोत अब मौजूद नहीं है।",
  "legacy.recovery.destinationExists": "मूल गंतव्य पहले से मौजूद है।",
};
export type UiKey = keyof typeof EN_UI;
export type MessageKey = keyof typeof EN_MESSAGES;

export const UI_TEXT: Record<LanguageCode, Record<UiKey, string>> = {
  en: EN_UI,
  "zh-CN": ZH_CN_UI,
  ja: JA_UI,
  ko: KO_UI,
  ar: AR_UI,
  hi: HI_UI,
};

export const MESSAGE_TEXT: Record<LanguageCode, Record<MessageKey, string>> = {
  en: EN_MESSAGES,
  "zh-CN": ZH_CN_MESSAGES,
  ja: JA_MESSAGES,
  ko: KO_MESSAGES,
  ar: AR_MESSAGES,
  hi: HI_MESSAGES,
};

export type TextValues = Record<string, string | number>;

function lookup<K extends string>(
  tables: Record<LanguageCode, Record<K, string>>,
  language: string,
  key: K,
  values?: TextValues,
): string {
  const table = tables[isLanguageCode(language) ? language : "en"];
  // Own properties only, so that a key such as "constructor" is an unknown key, not a function.
  let text = Object.hasOwn(table, key)
    ? table[key]
    : Object.hasOwn(tables.en, key)
      ? tables.en[key]
      : key;
  for (const [name, value] of Object.entries(values ?? {})) {
    text = text.split(`{${name}}`).join(String(value));
  }
  return text;
}

export function uiText(language: string, key: UiKey, values?: TextValues): string {
  return lookup(UI_TEXT, language, key, values);
}

export function messageText(language: string, key: MessageKey, values?: TextValues): string {
  return lookup(MESSAGE_TEXT, language, key, values);
}

export function scanModeLabel(language: string, mode: string): string {
  return messageText(language, mode === "focused" ? "modes.focused" : "modes.demo");
}

export function riskLabel(language: string, risk: string): string {
  return messageText(language, `risk.${risk}` as MessageKey);
}

export function actionLabel(language: string, action: string): string {
  return uiText(language, `findings.action.${action}` as UiKey);
}

const WHITE_SPACE = /^\p{White_Space}$/u;

// Unicode White_Space at both ends; String.prototype.trim differs in U+0085 and U+FEFF.
export function trimWhiteSpace(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && WHITE_SPACE.test(text[start])) start++;
  while (end > start && WHITE_SPACE.test(text[end - 1])) end--;
  return text.slice(start, end);
}

const PATTERN_KEYS: readonly MessageKey[] = [
  "legacy.execution.moved",
  "legacy.update.checkReturned",
];

// English sentence of each whole-text `legacy.` message → its key.
export const LEGACY_SENTENCES: ReadonlyMap<string, MessageKey> = new Map(
  (Object.keys(EN_MESSAGES) as MessageKey[])
    .filter((key) => key.startsWith("legacy.") && !PATTERN_KEYS.includes(key))
    .map((key) => [EN_MESSAGES[key], key]),
);

const MOVED = /^Moved ([0-9]+) item\(s\) to quarantine for safe review\.$/;
const CHECK_RETURNED = /^GitHub release check returned ([^\n\r\u2028\u2029]+)\.$/;

// Shows a sentence of the native side in `language` when it is one of the known English
// messages; any other text passes trimmed, since the native side may already have written it in
// the language of its settings.
export function translateBackendText(language: string, text: string): string {
  const trimmed = trimWhiteSpace(text);
  if (!trimmed) return "";
  const key = LEGACY_SENTENCES.get(trimmed);
  if (key) return messageText(language, key);
  const moved = MOVED.exec(trimmed);
  if (moved) return messageText(language, "legacy.execution.moved", { count: moved[1] });
  const returned = CHECK_RETURNED.exec(trimmed);
  if (returned)
    return messageText(language, "legacy.update.checkReturned", { status: returned[1] });
  return trimmed;
}

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;

// Rounds half up with integer arithmetic on the count, so a halfway value such as 2.25 KB never
// falls to the lower side through binary fractions.
export function formatBytes(count?: number | null): string {
  if (!count) return "0 B";
  let unit = 0;
  let divisor = 1;
  while (unit < BYTE_UNITS.length - 1 && count >= divisor * 1024) {
    divisor *= 1024;
    unit++;
  }
  const suffix = ` ${BYTE_UNITS[unit]}`;
  if (count > 10 * divisor) return `${roundHalfUp(count, divisor)}${suffix}`;
  const tenths = roundHalfUp(count * 10, divisor);
  return `${Math.floor(tenths / 10)}.${tenths % 10}${suffix}`;
}

function roundHalfUp(numerator: number, divisor: number): number {
  const whole = Math.floor(numerator / divisor);
  return 2 * (numerator - whole * divisor) >= divisor ? whole + 1 : whole;
}

export function formatFindingSize(count?: number | null): string {
  return formatBytes(count);
}

function dateLocale(language: string): LanguageCode {
  return isLanguageCode(language) ? language : "en";
}

export function formatDateTime(language: string, text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return new Intl.DateTimeFormat(dateLocale(language), {
    dateStyle: "medium",
    timeStyle: "short",
  }).format(date);
}

// A day is read as local midnight and shown in local time, so the day written is the day shown
// in every time zone.
export function formatDay(language: string, text: string): string {
  const date = new Date(`${text}T00:00:00`);
  if (Number.isNaN(date.getTime())) return text;
  return new Intl.DateTimeFormat(dateLocale(language), { month: "short", day: "numeric" }).format(
    date,
  );
}
