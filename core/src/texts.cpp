/*
 * Holds the user-facing texts in six languages as compile-time tables sorted by key, and resolves
 * a key for a language tag. A tag selects a table by its first two bytes, with English as the
 * default; a key is then found by binary search, and translate falls back to English when the
 * chosen table yields an empty view. translate_with fills {name} placeholders in the resolved
 * text. The static_asserts bind the tables together: English must be strictly sorted, and every
 * other table must carry exactly English's keys in English's order, which is what makes the binary
 * search valid for all six.
 */
#include "vantrel/core/texts.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "texts_table.hpp"

namespace vantrel {
namespace texts_detail {
namespace {

// The sixteen texts that the front end recognises by their English wording (execution.moved,
// execution.noneMoved, llm.note.*, permissions.note.*, recovery.error.*, scan.warning.*,
// update.*) are mirrored in the front end's own tables in all six languages. Change them
// there too, character for character, or the front end stops translating them.

constexpr entry_list english{{
    {"execution.moved", "Moved {count} item(s) to quarantine for safe review."},
    {"execution.noneMoved",
     "No files were moved. Either the items require guided cleanup or the targets are no longer "
     "present."},
    {"finding.ai.access", "Older than your active working set."},
    {"finding.ai.impact",
     "Deleting it removes old sessions and snapshots but should not break current tool "
     "configuration."},
    {"finding.ai.reason", "Historical AI backup directory detected."},
    {"finding.build.access", "Common build artifact."},
    {"finding.build.impact", "Future app or site builds may regenerate the directory."},
    {"finding.build.reason", "Build output directory matches known rebuildable patterns."},
    {"finding.cache.access", "Cache data is usually recoverable by re-fetching."},
    {"finding.cache.impact", "The affected tool may re-download or rebuild cached content."},
    {"finding.cache.reason", "Cache directory matches platform or tool cache patterns."},
    {"finding.docker.access", "Guided cleanup only."},
    {"finding.docker.impact",
     "Removing it directly can break images, containers, or volumes currently in use."},
    {"finding.docker.name", "Docker data"},
    {"finding.docker.reason",
     "Docker storage should be pruned through supported workflows instead of raw deletion."},
    {"finding.duplicate.access", "Potential duplicate."},
    {"finding.duplicate.impact",
     "Keep the newest version if the files are not actually distinct exports."},
    {"finding.duplicate.reason", "Filename pattern suggests a duplicate copy."},
    {"finding.installer.access", "Old large installer."},
    {"finding.installer.impact", "The installer can usually be re-downloaded if needed."},
    {"finding.installer.reason", "Large installer or archive in Downloads looks stale."},
    {"finding.rust.access", "Safe rebuildable output."},
    {"finding.rust.impact", "Next compile will take longer, but project sources remain intact."},
    {"finding.rust.name", "Rust target"},
    {"finding.rust.reason", "Rust build output is rebuildable."},
    {"finding.vm.access", "Analyze-only by default."},
    {"finding.vm.impact",
     "VM disks and packages are high-value data and must not be deleted outside a dedicated "
     "wizard."},
    {"finding.vm.reason", "Virtual machine storage was detected."},
    {"finding.vmFile.access", "Analyze-only by default."},
    {"finding.vmFile.impact", "This may contain complete guest systems or snapshots."},
    {"finding.vmFile.reason", "Virtual machine disk image detected."},
    {"llm.note.endpoint", "The LLM endpoint is built into the application."},
    {"llm.note.fallback",
     "If the request fails, Vantrel keeps deterministic rule-based explanations."},
    {"llm.note.primary", "The primary model is locked to the built-in provider configuration."},
    {"permissions.note.admin",
     "Administrator-only cleanup should stay behind explicit confirmation and platform helpers."},
    {"permissions.note.guided",
     "Guided cleanup items like Docker and VM storage remain constrained by design."},
    {"permissions.note.standard",
     "Standard user-space scanning and quarantine delete are available."},
    {"recovery.error.alreadyRestored", "This recovery item has already been restored."},
    {"recovery.error.destinationExists", "Original destination already exists."},
    {"recovery.error.notFound", "Recovery item not found."},
    {"recovery.error.sourceMissing", "Quarantine source no longer exists."},
    {"scan.warning.llmUnavailable",
     "Built-in cloud explanation is currently unavailable. Vantrel kept deterministic rule-based "
     "explanations."},
    {"scan.warning.noCandidates",
     "No high-yield cleanup candidates were found in the selected targets."},
    {"target.claudeBackups", "Claude Backups"},
    {"target.code", "Code"},
    {"target.codexBackups", "Codex Backups"},
    {"target.demoWorkspace", "Demo Workspace"},
    {"target.derivedData", "DerivedData"},
    {"target.developerProjects", "Developer Projects"},
    {"target.dockerDesktopData", "Docker Desktop Data"},
    {"target.downloads", "Downloads"},
    {"target.libraryCaches", "Library Caches"},
    {"target.localAppData", "Local AppData"},
    {"target.projects", "Projects"},
    {"target.temp", "Temp"},
    {"target.workspace", "Workspace"},
    {"update.checkReturned", "GitHub release check returned {status}."},
    {"update.noPublicRelease", "No public GitHub release exists yet for this repository."},
}};

// Hindi table. Its keys must match the English table entry for entry and in the same order, or the
// same_keys check fails the build; the text beside each key may change freely, but placeholders
// such as {count} and {status} must keep their exact braced names for translate_with to fill them.
constexpr entry_list hindi{{
    {"execution.moved", "सुरक्षित समीक्षा के लिए {count} आइटम क्वारंटीन में भेजे गए।"},
    {"execution.noneMoved",
     "कोई फ़ाइल नहीं हटाई गई। संभव है कि आइटम गाइडेड क्लीनअप मांगते हों या लक्ष्य अब मौजूद न हों।"},
    {"finding.ai.access", "आपके सक्रिय कार्य सेट से पुराना है।"},
    {"finding.ai.impact",
     "इसे हटाने से पुराने सेशन और स्नैपशॉट हट जाते हैं, लेकिन मौजूदा टूल कॉन्फ़िगरेशन पर असर नहीं पड़ना चाहिए।"},
    {"finding.ai.reason", "पुरानी AI बैकअप डायरेक्टरी मिली।"},
    {"finding.build.access", "सामान्य बिल्ड आर्टिफ़ैक्ट।"},
    {"finding.build.impact", "आगे ऐप या साइट बिल्ड करने पर यह डायरेक्टरी फिर से बन सकती है।"},
    {"finding.build.reason",
     "बिल्ड आउटपुट डायरेक्टरी उन ज्ञात पैटर्न से मेल खाती है जिन्हें दोबारा बनाया जा सकता है।"},
    {"finding.cache.access", "कैश डेटा आमतौर पर दोबारा डाउनलोड करके वापस पाया जा सकता है।"},
    {"finding.cache.impact",
     "संबंधित टूल कैश की गई सामग्री को दोबारा डाउनलोड कर सकता है या फिर से बना सकता है।"},
    {"finding.cache.reason", "कैश डायरेक्टरी प्लेटफ़ॉर्म या टूल के कैश पैटर्न से मेल खाती है।"},
    {"finding.docker.access", "केवल गाइडेड क्लीनअप।"},
    {"finding.docker.impact", "इसे सीधे हटाने से उपयोग में चल रही इमेज, कंटेनर या वॉल्यूम खराब हो सकते हैं।"},
    {"finding.docker.name", "Docker डेटा"},
    {"finding.docker.reason",
     "Docker स्टोरेज को सीधे हटाने के बजाय समर्थित प्रक्रियाओं से prune किया जाना चाहिए।"},
    {"finding.duplicate.access", "संभावित डुप्लिकेट।"},
    {"finding.duplicate.impact", "अगर ये फ़ाइलें वास्तव में अलग-अलग एक्सपोर्ट नहीं हैं, तो सबसे नया संस्करण रखें।"},
    {"finding.duplicate.reason", "फ़ाइल नाम का पैटर्न डुप्लिकेट कॉपी का संकेत देता है।"},
    {"finding.installer.access", "पुराना बड़ा इंस्टॉलर।"},
    {"finding.installer.impact", "ज़रूरत होने पर इंस्टॉलर आमतौर पर दोबारा डाउनलोड किया जा सकता है।"},
    {"finding.installer.reason", "डाउनलोड में रखा बड़ा इंस्टॉलर या आर्काइव पुराना लगता है।"},
    {"finding.rust.access", "सुरक्षित, दोबारा बनाया जा सकने वाला आउटपुट।"},
    {"finding.rust.impact", "अगला कंपाइल ज़्यादा समय लेगा, लेकिन प्रोजेक्ट का सोर्स कोड सुरक्षित रहेगा।"},
    {"finding.rust.name", "Rust target"},
    {"finding.rust.reason", "Rust बिल्ड आउटपुट दोबारा बनाया जा सकता है।"},
    {"finding.vm.access", "डिफ़ॉल्ट रूप से केवल विश्लेषण।"},
    {"finding.vm.impact",
     "VM डिस्क और पैकेज बहुमूल्य डेटा हैं और इन्हें किसी समर्पित विज़ार्ड के बाहर नहीं हटाया जाना चाहिए।"},
    {"finding.vm.reason", "वर्चुअल मशीन स्टोरेज मिला।"},
    {"finding.vmFile.access", "डिफ़ॉल्ट रूप से केवल विश्लेषण।"},
    {"finding.vmFile.impact", "इसमें पूरे गेस्ट सिस्टम या स्नैपशॉट हो सकते हैं।"},
    {"finding.vmFile.reason", "वर्चुअल मशीन डिस्क इमेज मिली।"},
    {"llm.note.endpoint", "LLM एंडपॉइंट एप्लिकेशन में बिल्ट-इन है।"},
    {"llm.note.fallback",
     "यदि अनुरोध विफल हो जाए तो Vantrel निर्धारक नियम-आधारित व्याख्याएँ बनाए रखता है।"},
    {"llm.note.primary", "प्राइमरी मॉडल बिल्ट-इन प्रोवाइडर कॉन्फ़िगरेशन पर लॉक है।"},
    {"permissions.note.admin", "एडमिन-स्तर क्लीनअप को स्पष्ट पुष्टि और प्लेटफ़ॉर्म हेल्पर के पीछे रहना चाहिए।"},
    {"permissions.note.guided",
     "Docker और वर्चुअल मशीन जैसे गाइडेड क्लीनअप आइटम डिज़ाइन के अनुसार सीमित रहते हैं।"},
    {"permissions.note.standard", "मानक यूज़र-स्पेस स्कैन और क्वारंटीन डिलीट उपलब्ध हैं।"},
    {"recovery.error.alreadyRestored", "यह रिकवरी आइटम पहले ही रीस्टोर हो चुका है।"},
    {"recovery.error.destinationExists", "मूल गंतव्य पहले से मौजूद है।"},
    {"recovery.error.notFound", "रिकवरी आइटम नहीं मिला।"},
    {"recovery.error.sourceMissing", "क्वारंटीन स्रोत अब मौजूद नहीं है।"},
    {"scan.warning.llmUnavailable",
     "बिल्ट-इन क्लाउड व्याख्या अभी उपलब्ध नहीं है, इसलिए Vantrel ने निर्धारक नियम-आधारित व्याख्या जारी रखी।"},
    {"scan.warning.noCandidates", "चयनित लक्ष्यों में कोई उच्च-लाभ क्लीनअप उम्मीदवार नहीं मिला।"},
    {"target.claudeBackups", "Claude बैकअप"},
    {"target.code", "Code"},
    {"target.codexBackups", "Codex बैकअप"},
    {"target.demoWorkspace", "डेमो वर्कस्पेस"},
    {"target.derivedData", "DerivedData"},
    {"target.developerProjects", "डेवलपर प्रोजेक्ट्स"},
    {"target.dockerDesktopData", "Docker Desktop डेटा"},
    {"target.downloads", "डाउनलोड"},
    {"target.libraryCaches", "Library कैश"},
    {"target.localAppData", "Local AppData"},
    {"target.projects", "Projects"},
    {"target.temp", "टेम्प"},
    {"target.workspace", "वर्कस्पेस"},
    {"update.checkReturned", "GitHub रिलीज़ जांच ने {status} लौटाया।"},
    {"update.noPublicRelease", "इस रिपॉज़िटरी के लिए अभी कोई सार्वजनिक GitHub रिलीज़ नहीं है।"},
}};

// Simplified Chinese table, also chosen for any tag starting with zh, zh-TW included, since
// language_for compares only two bytes. As for every translation, adding a key here alone breaks
// the build: it must go into the English table at its sorted place and into all five translations
// at the same position.
constexpr entry_list simplified_chinese{{
    {"execution.moved", "已移动 {count} 个项目到隔离区，等待安全复核。"},
    {"execution.noneMoved", "未移动任何文件。可能所选项目需要向导清理，或目标已经不存在。"},
    {"finding.ai.access", "早于你当前正在使用的工作集。"},
    {"finding.ai.impact", "删除后会移除旧的会话和快照，但不应影响当前的工具配置。"},
    {"finding.ai.reason", "检测到历史 AI 备份目录。"},
    {"finding.build.access", "常见的构建产物。"},
    {"finding.build.impact", "今后构建应用或网站时可能会重新生成该目录。"},
    {"finding.build.reason", "构建输出目录符合已知的可重建模式。"},
    {"finding.cache.access", "缓存数据通常可以通过重新获取来恢复。"},
    {"finding.cache.impact", "相关工具可能会重新下载或重建缓存内容。"},
    {"finding.cache.reason", "缓存目录符合平台或工具的缓存模式。"},
    {"finding.docker.access", "仅支持向导清理。"},
    {"finding.docker.impact", "直接删除可能会破坏正在使用的镜像、容器或卷。"},
    {"finding.docker.name", "Docker 数据"},
    {"finding.docker.reason", "Docker 存储应通过受支持的流程进行 prune，而不是直接删除。"},
    {"finding.duplicate.access", "可能是重复文件。"},
    {"finding.duplicate.impact", "如果这些文件并非真正不同的导出结果，请保留最新的版本。"},
    {"finding.duplicate.reason", "文件名模式表明这是一个重复副本。"},
    {"finding.installer.access", "旧的大型安装程序。"},
    {"finding.installer.impact", "如有需要，通常可以重新下载该安装程序。"},
    {"finding.installer.reason", "下载文件夹中的大型安装程序或压缩包似乎已过时。"},
    {"finding.rust.access", "可安全重建的输出。"},
    {"finding.rust.impact", "下次编译会花更长时间，但项目源代码保持完好。"},
    {"finding.rust.name", "Rust target"},
    {"finding.rust.reason", "Rust 构建输出可以重新生成。"},
    {"finding.vm.access", "默认仅作分析。"},
    {"finding.vm.impact", "虚拟机磁盘和软件包属于高价值数据，不得在专用向导之外删除。"},
    {"finding.vm.reason", "检测到虚拟机存储。"},
    {"finding.vmFile.access", "默认仅作分析。"},
    {"finding.vmFile.impact", "其中可能包含完整的客户机系统或快照。"},
    {"finding.vmFile.reason", "检测到虚拟机磁盘映像。"},
    {"llm.note.endpoint", "LLM 接口已内置在应用程序中。"},
    {"llm.note.fallback", "请求失败时，Vantrel 会回退到确定性的规则说明。"},
    {"llm.note.primary", "主模型已锁定为内置提供方配置。"},
    {"permissions.note.admin", "管理员级清理应始终经过显式确认和平台辅助流程。"},
    {"permissions.note.guided", "Docker 与虚拟机等向导型清理项目默认保持受限。"},
    {"permissions.note.standard", "普通用户空间扫描与隔离删除可直接使用。"},
    {"recovery.error.alreadyRestored", "该恢复项目已经被还原。"},
    {"recovery.error.destinationExists", "原始目标位置已存在同名内容。"},
    {"recovery.error.notFound", "未找到恢复项目。"},
    {"recovery.error.sourceMissing", "隔离区源文件已不存在。"},
    {"scan.warning.llmUnavailable", "内置云端解释当前不可用，Vantrel 已继续使用确定性的规则说明。"},
    {"scan.warning.noCandidates", "在所选路径中未发现高收益清理候选项。"},
    {"target.claudeBackups", "Claude 备份"},
    {"target.code", "Code"},
    {"target.codexBackups", "Codex 备份"},
    {"target.demoWorkspace", "演示工作区"},
    {"target.derivedData", "DerivedData"},
    {"target.developerProjects", "开发项目"},
    {"target.dockerDesktopData", "Docker Desktop 数据"},
    {"target.downloads", "下载"},
    {"target.libraryCaches", "Library 缓存"},
    {"target.localAppData", "本地应用数据"},
    {"target.projects", "Projects"},
    {"target.temp", "临时目录"},
    {"target.workspace", "工作区"},
    {"update.checkReturned", "GitHub Release 检查返回了 {status}。"},
    {"update.noPublicRelease", "该仓库目前还没有公开的 GitHub Release。"},
}};

// Japanese table. Several texts are split across adjacent string literals, which the compiler
// joins into one text, so a line break inside a value adds no space; keep that in mind when
// rewrapping. Names such as Docker and Rust target stay in English here, as in the other tables.
constexpr entry_list japanese{{
    {"execution.moved", "安全確認のため {count} 件を隔離へ移動しました。"},
    {"execution.noneMoved",
     "移動されたファイルはありません。項目がガイド付きクリーンアップを必要とするか、対象がすでに存"
     "在しない可能性があります。"},
    {"finding.ai.access", "現在作業中のデータより古いものです。"},
    {"finding.ai.impact",
     "削除すると古いセッションやスナップショットは失われますが、現在のツール設定には影響しないはず"
     "です。"},
    {"finding.ai.reason", "過去の AI バックアップディレクトリを検出しました。"},
    {"finding.build.access", "一般的なビルド成果物です。"},
    {"finding.build.impact",
     "今後アプリやサイトをビルドすると、このディレクトリが再生成される場合があります。"},
    {"finding.build.reason",
     "ビルド出力ディレクトリが既知の再生成可能なパターンに一致しています。"},
    {"finding.cache.access", "キャッシュデータは通常、再取得すれば復元できます。"},
    {"finding.cache.impact",
     "該当するツールがキャッシュ内容を再ダウンロードまたは再構築する場合があります。"},
    {"finding.cache.reason",
     "キャッシュディレクトリがプラットフォームまたはツールのキャッシュパターンに一致しています。"},
    {"finding.docker.access", "ガイド付きクリーンアップのみ。"},
    {"finding.docker.impact",
     "直接削除すると、使用中のイメージ、コンテナ、ボリュームが壊れる可能性があります。"},
    {"finding.docker.name", "Docker データ"},
    {"finding.docker.reason",
     "Docker のストレージは直接削除せず、サポートされた手順で prune してください。"},
    {"finding.duplicate.access", "重複の可能性があります。"},
    {"finding.duplicate.impact",
     "ファイルが実際には別々のエクスポートでない場合は、最新版を残してください。"},
    {"finding.duplicate.reason", "ファイル名のパターンから重複コピーと思われます。"},
    {"finding.installer.access", "古い大きなインストーラーです。"},
    {"finding.installer.impact", "インストーラーは通常、必要に応じて再ダウンロードできます。"},
    {"finding.installer.reason",
     "ダウンロード内の大きなインストーラーまたはアーカイブが古くなっているようです。"},
    {"finding.rust.access", "安全に再生成できる出力です。"},
    {"finding.rust.impact",
     "次回のコンパイルには時間がかかりますが、プロジェクトのソースはそのまま残ります。"},
    {"finding.rust.name", "Rust target"},
    {"finding.rust.reason", "Rust のビルド出力は再生成できます。"},
    {"finding.vm.access", "既定では分析のみ。"},
    {"finding.vm.impact",
     "VM "
     "ディスクやパッケージは重要度の高いデータのため、専用ウィザード以外で削除してはいけません。"},
    {"finding.vm.reason", "仮想マシンのストレージを検出しました。"},
    {"finding.vmFile.access", "既定では分析のみ。"},
    {"finding.vmFile.impact", "ゲスト OS 全体やスナップショットが含まれている可能性があります。"},
    {"finding.vmFile.reason", "仮想マシンのディスクイメージを検出しました。"},
    {"llm.note.endpoint", "LLM エンドポイントはアプリに組み込まれています。"},
    {"llm.note.fallback", "要求が失敗しても、Vantrel は決定論的なルール説明を維持します。"},
    {"llm.note.primary", "主モデルは組み込みプロバイダー構成に固定されています。"},
    {"permissions.note.admin",
     "管理者専用のクリーンアップは明示的な確認とプラットフォーム補助の後ろに置くべきです。"},
    {"permissions.note.guided", "Docker や仮想マシンなどのガイド項目は設計上制約されたままです。"},
    {"permissions.note.standard", "標準ユーザー領域のスキャンと隔離削除は利用できます。"},
    {"recovery.error.alreadyRestored", "この復元項目はすでに元へ戻されています。"},
    {"recovery.error.destinationExists", "元の保存先にすでに同名の項目があります。"},
    {"recovery.error.notFound", "復元項目が見つかりません。"},
    {"recovery.error.sourceMissing", "隔離元が存在しません。"},
    {"scan.warning.llmUnavailable",
     "組み込みクラウド説明は現在利用できません。Vantrel は決定論的なルール説明を使用しました。"},
    {"scan.warning.noCandidates",
     "選択した対象では高い効果のクリーンアップ候補が見つかりませんでした。"},
    {"target.claudeBackups", "Claude バックアップ"},
    {"target.code", "Code"},
    {"target.codexBackups", "Codex バックアップ"},
    {"target.demoWorkspace", "デモワークスペース"},
    {"target.derivedData", "DerivedData"},
    {"target.developerProjects", "開発プロジェクト"},
    {"target.dockerDesktopData", "Docker Desktop データ"},
    {"target.downloads", "ダウンロード"},
    {"target.libraryCaches", "Library キャッシュ"},
    {"target.localAppData", "Local AppData"},
    {"target.projects", "Projects"},
    {"target.temp", "一時領域"},
    {"target.workspace", "ワークスペース"},
    {"update.checkReturned", "GitHub Release の確認結果は {status} でした。"},
    {"update.noPublicRelease", "このリポジトリにはまだ公開 GitHub Release がありません。"},
}};

// Korean table. An empty text for a key would read as not found in find_text, so translate would
// show the English text in its place. The {count} and {status} placeholders sit inside the
// sentence and are filled in place, wherever the wording puts them.
constexpr entry_list korean{{
    {"execution.moved", "안전 검토를 위해 {count}개 항목을 격리로 이동했습니다."},
    {"execution.noneMoved",
     "이동된 파일이 없습니다. 선택 항목이 가이드 정리를 필요로 하거나 대상이 이미 사라졌을 수 "
     "있습니다."},
    {"finding.ai.access", "현재 작업 중인 데이터보다 오래되었습니다."},
    {"finding.ai.impact",
     "삭제하면 이전 세션과 스냅샷이 사라지지만 현재 도구 설정은 손상되지 않을 것입니다."},
    {"finding.ai.reason", "이전 AI 백업 디렉터리가 감지되었습니다."},
    {"finding.build.access", "일반적인 빌드 산출물입니다."},
    {"finding.build.impact", "이후 앱이나 사이트를 빌드하면 디렉터리가 다시 생성될 수 있습니다."},
    {"finding.build.reason", "빌드 출력 디렉터리가 다시 빌드할 수 있는 알려진 패턴과 일치합니다."},
    {"finding.cache.access", "캐시 데이터는 보통 다시 받아 오면 복구할 수 있습니다."},
    {"finding.cache.impact",
     "해당 도구가 캐시된 콘텐츠를 다시 다운로드하거나 다시 빌드할 수 있습니다."},
    {"finding.cache.reason", "캐시 디렉터리가 플랫폼 또는 도구의 캐시 패턴과 일치합니다."},
    {"finding.docker.access", "가이드 정리만 가능합니다."},
    {"finding.docker.impact",
     "직접 삭제하면 사용 중인 이미지, 컨테이너 또는 볼륨이 손상될 수 있습니다."},
    {"finding.docker.name", "Docker 데이터"},
    {"finding.docker.reason",
     "Docker 저장소는 직접 삭제하지 말고 지원되는 절차로 정리해야 합니다."},
    {"finding.duplicate.access", "중복 파일일 수 있습니다."},
    {"finding.duplicate.impact",
     "파일이 실제로 서로 다른 내보내기 결과가 아니라면 최신 버전을 남기세요."},
    {"finding.duplicate.reason", "파일 이름 패턴으로 보아 중복 사본입니다."},
    {"finding.installer.access", "오래된 대용량 설치 파일입니다."},
    {"finding.installer.impact", "설치 파일은 필요하면 보통 다시 다운로드할 수 있습니다."},
    {"finding.installer.reason",
     "다운로드 폴더의 대용량 설치 파일 또는 압축 파일이 오래된 것으로 보입니다."},
    {"finding.rust.access", "안전하게 다시 빌드할 수 있는 출력입니다."},
    {"finding.rust.impact", "다음 컴파일은 더 오래 걸리지만 프로젝트 소스는 그대로 유지됩니다."},
    {"finding.rust.name", "Rust target"},
    {"finding.rust.reason", "Rust 빌드 출력은 다시 빌드할 수 있습니다."},
    {"finding.vm.access", "기본적으로 분석만 합니다."},
    {"finding.vm.impact",
     "VM 디스크와 패키지는 중요한 데이터이므로 전용 마법사 밖에서 삭제하면 안 됩니다."},
    {"finding.vm.reason", "가상 머신 저장소가 감지되었습니다."},
    {"finding.vmFile.access", "기본적으로 분석만 합니다."},
    {"finding.vmFile.impact", "전체 게스트 시스템이나 스냅샷이 들어 있을 수 있습니다."},
    {"finding.vmFile.reason", "가상 머신 디스크 이미지가 감지되었습니다."},
    {"llm.note.endpoint", "LLM 엔드포인트는 애플리케이션에 내장되어 있습니다."},
    {"llm.note.fallback", "요청이 실패해도 Vantrel은 결정론적 규칙 설명을 유지합니다."},
    {"llm.note.primary", "기본 모델은 내장 제공자 구성으로 고정되어 있습니다."},
    {"permissions.note.admin",
     "관리자 전용 정리는 명시적 확인과 플랫폼 보조 흐름 뒤에 있어야 합니다."},
    {"permissions.note.guided",
     "Docker 및 가상 머신 같은 가이드형 정리 항목은 설계상 제한된 상태로 유지됩니다."},
    {"permissions.note.standard", "표준 사용자 영역 스캔과 격리 삭제를 사용할 수 있습니다."},
    {"recovery.error.alreadyRestored", "이 복구 항목은 이미 복원되었습니다."},
    {"recovery.error.destinationExists", "원래 대상 위치에 이미 항목이 존재합니다."},
    {"recovery.error.notFound", "복구 항목을 찾을 수 없습니다."},
    {"recovery.error.sourceMissing", "격리 원본이 더 이상 존재하지 않습니다."},
    {"scan.warning.llmUnavailable",
     "내장 클라우드 설명을 현재 사용할 수 없어 Vantrel이 결정론적 규칙 설명을 유지했습니다."},
    {"scan.warning.noCandidates", "선택한 대상에서 고효율 정리 후보를 찾지 못했습니다."},
    {"target.claudeBackups", "Claude 백업"},
    {"target.code", "Code"},
    {"target.codexBackups", "Codex 백업"},
    {"target.demoWorkspace", "데모 워크스페이스"},
    {"target.derivedData", "DerivedData"},
    {"target.developerProjects", "개발 프로젝트"},
    {"target.dockerDesktopData", "Docker Desktop 데이터"},
    {"target.downloads", "다운로드"},
    {"target.libraryCaches", "Library 캐시"},
    {"target.localAppData", "Local AppData"},
    {"target.projects", "Projects"},
    {"target.temp", "임시 폴더"},
    {"target.workspace", "워크스페이스"},
    {"update.checkReturned", "GitHub 릴리스 확인 결과는 {status}였습니다."},
    {"update.noPublicRelease", "이 저장소에는 아직 공개 GitHub 릴리스가 없습니다."},
}};

// Arabic table, selected by tags starting with ar. Nothing in the lookup changes or marks text
// direction; the view returned is the table's bytes exactly as written here.
constexpr entry_list arabic{{
    {"execution.moved", "تم نقل {count} عنصرًا إلى العزل للمراجعة الآمنة."},
    {"execution.noneMoved",
     "لم يتم نقل أي ملفات. قد تكون العناصر تحتاج إلى تنظيف إرشادي أو أن الأهداف لم تعد موجودة."},
    {"finding.ai.access", "أقدم من مجموعة العمل النشطة لديك."},
    {"finding.ai.impact",
     "يؤدي حذفه إلى إزالة الجلسات واللقطات القديمة، لكن لا ينبغي أن يعطل إعدادات الأداة الحالية."},
    {"finding.ai.reason", "تم اكتشاف مجلد نسخ احتياطي قديم لأداة ذكاء اصطناعي."},
    {"finding.build.access", "مخرجات بناء شائعة."},
    {"finding.build.impact", "قد تعيد عمليات بناء التطبيق أو الموقع لاحقًا إنشاء هذا المجلد."},
    {"finding.build.reason", "مجلد مخرجات البناء يطابق أنماطًا معروفة يمكن إعادة بنائها."},
    {"finding.cache.access", "يمكن عادةً استرداد بيانات ذاكرة التخزين المؤقت بإعادة جلبها."},
    {"finding.cache.impact", "قد تعيد الأداة المعنية تنزيل المحتوى المخزن مؤقتًا أو إعادة بنائه."},
    {"finding.cache.reason",
     "مجلد ذاكرة التخزين المؤقت يطابق أنماط التخزين المؤقت الخاصة بالنظام أو الأداة."},
    {"finding.docker.access", "تنظيف إرشادي فقط."},
    {"finding.docker.impact",
     "قد تؤدي إزالته مباشرةً إلى تعطيل الصور أو الحاويات أو وحدات التخزين المستخدمة حاليًا."},
    {"finding.docker.name", "بيانات Docker"},
    {"finding.docker.reason",
     "يجب تقليم تخزين Docker عبر مسارات العمل المدعومة بدلًا من الحذف المباشر."},
    {"finding.duplicate.access", "نسخة مكررة محتملة."},
    {"finding.duplicate.impact", "احتفظ بأحدث إصدار إذا لم تكن الملفات صادرات مختلفة فعلًا."},
    {"finding.duplicate.reason", "يشير نمط اسم الملف إلى نسخة مكررة."},
    {"finding.installer.access", "مثبّت كبير قديم."},
    {"finding.installer.impact", "يمكن عادةً إعادة تنزيل المثبّت عند الحاجة."},
    {"finding.installer.reason", "يبدو أن مثبّتًا أو أرشيفًا كبيرًا في التنزيلات أصبح قديمًا."},
    {"finding.rust.access", "مخرجات آمنة يمكن إعادة بنائها."},
    {"finding.rust.impact",
     "سيستغرق التجميع التالي وقتًا أطول، لكن الشيفرة المصدرية للمشروع تبقى سليمة."},
    {"finding.rust.name", "Rust target"},
    {"finding.rust.reason", "يمكن إعادة بناء مخرجات بناء Rust."},
    {"finding.vm.access", "للتحليل فقط افتراضيًا."},
    {"finding.vm.impact",
     "أقراص الآلات الافتراضية وحزمها بيانات عالية القيمة ويجب ألا تُحذف خارج معالج مخصص."},
    {"finding.vm.reason", "تم اكتشاف تخزين آلة افتراضية."},
    {"finding.vmFile.access", "للتحليل فقط افتراضيًا."},
    {"finding.vmFile.impact", "قد يحتوي هذا على أنظمة ضيف كاملة أو لقطات."},
    {"finding.vmFile.reason", "تم اكتشاف صورة قرص لآلة افتراضية."},
    {"llm.note.endpoint", "نقطة نهاية LLM مدمجة داخل التطبيق."},
    {"llm.note.fallback", "إذا فشل الطلب، يحتفظ Vantrel بالتفسيرات الحتمية المعتمدة على القواعد."},
    {"llm.note.primary", "النموذج الأساسي مقفل على إعدادات المزود المدمج."},
    {"permissions.note.admin",
     "يجب أن يبقى التنظيف المخصص للمسؤول خلف تأكيد صريح ومساعدات خاصة بالنظام."},
    {"permissions.note.guided",
     "تبقى عناصر التنظيف الإرشادي مثل Docker وتخزين الآلات الافتراضية مقيدة بحسب التصميم."},
    {"permissions.note.standard", "فحص مساحة المستخدم القياسية والحذف إلى العزل متاحان."},
    {"recovery.error.alreadyRestored", "تمت استعادة هذا العنصر بالفعل."},
    {"recovery.error.destinationExists", "الوجهة الأصلية موجودة بالفعل."},
    {"recovery.error.notFound", "لم يتم العثور على عنصر الاستعادة."},
    {"recovery.error.sourceMissing", "مصدر العزل لم يعد موجودًا."},
    {"scan.warning.llmUnavailable",
     "التفسير السحابي المدمج غير متاح حاليًا، لذا استمر Vantrel باستخدام التفسيرات الحتمية."},
    {"scan.warning.noCandidates",
     "لم يتم العثور على عناصر تنظيف عالية العائد في المسارات المحددة."},
    {"target.claudeBackups", "نسخ Claude الاحتياطية"},
    {"target.code", "Code"},
    {"target.codexBackups", "نسخ Codex الاحتياطية"},
    {"target.demoWorkspace", "مساحة العمل التجريبية"},
    {"target.derivedData", "DerivedData"},
    {"target.developerProjects", "مشاريع التطوير"},
    {"target.dockerDesktopData", "بيانات Docker Desktop"},
    {"target.downloads", "التنزيلات"},
    {"target.libraryCaches", "ذاكرة Library المؤقتة"},
    {"target.localAppData", "Local AppData"},
    {"target.projects", "Projects"},
    {"target.temp", "ملفات مؤقتة"},
    {"target.workspace", "مساحة العمل"},
    {"update.checkReturned", "أعاد فحص GitHub Releases الحالة {status}."},
    {"update.noPublicRelease", "لا يوجد إصدار GitHub عام لهذا المستودع بعد."},
}};

// adjacent_find with a >= b stops at the first neighbouring pair that is not strictly ascending,
// so the result is true only when every key is greater than the one before it; that single test
// rules out both a misplaced key and a repeated one. Example: keys x, y, y give the pair (y, y), y
// >= y holds, and the result is false. An empty or one-entry list has no pairs and passes.
constexpr bool sorted_without_repeats(const entry_list& entries) {
  return std::adjacent_find(entries.begin(), entries.end(),
                            [](const auto& a, const auto& b) { return a.key >= b.key; })
         == entries.end();
}

// The four-iterator form of std::equal also requires equal lengths, so one extra or one dropped
// entry fails; keys are compared position by position, so two swapped entries fail too. Because
// only English is checked for order, this check is what makes each translation sorted as well.
// Texts are not compared.
constexpr bool same_keys(const entry_list& a, const entry_list& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.key == y.key; });
}

// The lookup is a binary search, and the English fallback only covers keys that no language
// has; both rest on these holding.
static_assert(sorted_without_repeats(english));
// One assertion per translation; a new language table needs its own line here and an entry in
// languages below, or it is neither checked nor reachable.
static_assert(same_keys(english, hindi));
static_assert(same_keys(english, simplified_chinese));
static_assert(same_keys(english, japanese));
static_assert(same_keys(english, korean));
static_assert(same_keys(english, arabic));

// A code's first two bytes are the tag prefix that selects it.
constexpr std::array<language_texts, 6> languages{{
    {"en", &english},
    {"hi", &hindi},
    {"zh-CN", &simplified_chinese},
    {"ja", &japanese},
    {"ko", &korean},
    {"ar", &arabic},
}};

// Returns the first table whose code shares the tag's first two bytes; any tag with no match falls
// back to English. The comparison is exact, so an upper-case tag such as JA-jp gets English, not
// Japanese. Example: ja-JP has prefix ja and selects Japanese; zh-TW has prefix zh and selects the
// zh-CN table.
const language_texts& language_for(std::string_view tag) {
  // Tags of zero or one byte skip the search and get English.
  if (tag.size() >= 2) {
    const std::string_view prefix = tag.substr(0, 2);
    for (const auto& language : languages) {
      // Codes are cut to two bytes too, which is how zh-CN is matched by zh alone; no two codes
      // share a prefix, so the loop order does not change the result.
      if (language.code.substr(0, 2) == prefix) {
        return language;
      }
    }
  }
  // English is the first element of languages, so front() is the default.
  return languages.front();
}

// No catalogue text is empty, so the empty view doubles as "not found".
std::string_view find_text(const entry_list& entries, std::string_view key) {
  // lower_bound gives the first entry whose key is not less than the wanted key, which needs the
  // table sorted by key as the static_asserts enforce; the comparator takes the entry first and
  // the key second, the argument order lower_bound uses.
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), key,
      [](const text_entry& entry, std::string_view wanted) { return entry.key < wanted; });
  // When the key is absent, lower_bound lands on a neighbour, e.g. target.tem lands on
  // target.temp, or past the end for a key greater than every key, such as zzz; both report not
  // found.
  if (it == entries.end() || it->key != key) {
    return {};
  }
  // it->text is a view into the table itself, so no copy is made and the view lives as long as the
  // program.
  return it->text;
}

}  // namespace

// The six tables live in a namespace-scope constexpr array with static storage, so the span stays
// valid for the whole run.
std::span<const language_texts> catalogue() {
  return languages;
}

}  // namespace texts_detail

// Maps any tag to one of the six codes, e.g. zh-TW to zh-CN, and an unknown or empty tag to en.
std::string_view resolve_language(std::string_view tag) {
  return texts_detail::language_for(tag).code;
}

// Looks only in English, with no language selection; an unknown key gives an empty view.
std::string_view english_text(std::string_view key) {
  return texts_detail::find_text(texts_detail::english, key);
}

// The returned view points into the static tables, so callers may keep it without copying.
std::string_view translate(std::string_view language, std::string_view key) {
  // language_for always returns one of the six entries, each pointing at a static table, so the
  // dereference always has a table.
  const std::string_view text =
      texts_detail::find_text(*texts_detail::language_for(language).entries, key);
  return text.empty() ? english_text(key) : text;
}

// Resolves the text first, so placeholders are filled in the chosen language's wording, then runs
// one replacement pass per parameter in the order params yields them. Each pass searches the whole
// text from the start, so a value inserted by an earlier pass that contains a later name's
// placeholder is filled by that later pass. An unknown key gives an empty string, and a name the
// text does not contain leaves it unchanged.
std::string translate_with(std::string_view language, std::string_view key,
                           const text_params& params) {
  // Copies the resolved text, since the tables are read-only and the view cannot be edited in
  // place.
  std::string text(translate(language, key));
  // One buffer reused for every parameter's {name} pattern.
  std::string placeholder;
  for (const auto& [name, value] : params) {
    // Example: name count becomes the pattern {count}; an empty name gives {}, which matches a
    // literal pair of braces.
    placeholder.assign("{").append(name).append("}");
    // Searching on after the inserted value keeps a value that holds its own placeholder from
    // being filled again.
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
      // Example: Moved {count} item(s) with count 3 becomes Moved 3 item(s), and the next search
      // starts just past the 3. With an empty value the search resumes at the same index, which
      // cannot loop because the placeholder there was just removed.
      text.replace(at, placeholder.size(), value);
    }
  }
  // Returned by value, so the caller owns these bytes, unlike the view translate returns.
  return text;
}

}  // namespace vantrel
