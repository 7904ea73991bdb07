import { Fragment } from "react";

// A file's name or path, with a place to break the line after each "/" and each "-". WebKit
// breaks after a "/" only before a blank, and under the `keep-all` that `file-text` sets, which
// keeps a Korean or Chinese folder's name whole, not after a "-" either: a long path would break
// inside a folder's name while its line held a "/". A <wbr> is no character: the copied text,
// and what a screen reader reads, stay the name as it is.
export function FileText({ text }: { text: string }) {
  return text.split(/(?<=[/-])/).map((part, index) => (
    <Fragment key={index}>
      {index > 0 && <wbr />}
      {part}
    </Fragment>
  ));
}
