import type { Finding } from "../types/commands";
import { trimWhiteSpace } from "./texts";

// The findings whose name, path or reason (as received, not translated) contain the query,
// compared lower-cased. A query of blanks only keeps every finding; otherwise its blanks count.
export function filterFindings(findings: readonly Finding[], query: string): readonly Finding[] {
  if (!trimWhiteSpace(query)) return findings;
  const needle = query.toLowerCase();
  return findings.filter((finding) =>
    [finding.name, finding.path, finding.reason].some((field) =>
      field.toLowerCase().includes(needle),
    ),
  );
}
