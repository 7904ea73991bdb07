import { expect, it } from "vitest";

import type { Finding } from "../../types/commands";
import { filterFindings } from "../filter";

const finding = (name: string, path: string, reason: string, impact = ""): Finding => ({
  id: name,
  name,
  path,
  reason,
  impact,
  risk: "safe",
  action: "quarantine",
  expectedBytes: 1,
});

const FINDINGS = [
  finding("Rust target", "/home/u/Projects/indexer/target", "Rust build output is rebuildable."),
  finding("node_modules", "/home/u/web app/node_modules", "Cache directory."),
  finding("ΣΟΦΙΑ.iso", "/home/u/Downloads/ΣΟΦΙΑ.iso", "Large installer.", "Rust impact only"),
];

it.each([
  ["", ["Rust target", "node_modules", "ΣΟΦΙΑ.iso"]],
  ["  \t ", ["Rust target", "node_modules", "ΣΟΦΙΑ.iso"]],
  ["RUST", ["Rust target"]],
  ["rebuildable", ["Rust target"]],
  [" app", ["node_modules"]],
  ["web app", ["node_modules"]],
  [" target", ["Rust target"]],
  [" rust", []],
  ["σοφια", ["ΣΟΦΙΑ.iso"]],
  ["impact", []],
  ["no such thing", []],
])("%j keeps %j", (query, names) => {
  expect(filterFindings(FINDINGS, query).map((f) => f.name)).toEqual(names);
});
