import { Component, type ReactNode } from "react";

// Where the user was in the page: the focused element and every box scrolled down, each by its
// place among its parent's children on the way down from the root.
interface Place {
  focus: number[] | null;
  scrolled: { path: number[]; top: number }[];
}

function pathOf(root: Element, element: Element): number[] | null {
  const path: number[] = [];
  for (let at: Element | null = element; at !== root; at = at.parentElement) {
    if (at === null || at.parentElement === null) return null;
    path.unshift(Array.prototype.indexOf.call(at.parentElement.children, at));
  }
  return path;
}

function elementAt(root: Element, path: number[]): Element | null {
  let at: Element | null = root;
  for (const index of path) at = at?.children[index] ?? null;
  return at;
}

function placeIn(root: Element): Place {
  const active = document.activeElement;
  const scrolled: Place["scrolled"] = [];
  for (const element of root.querySelectorAll("*")) {
    const path = element.scrollTop > 0 ? pathOf(root, element) : null;
    if (path !== null) scrolled.push({ path, top: element.scrollTop });
  }
  return {
    focus: active !== null && root.contains(active) ? pathOf(root, active) : null,
    scrolled,
  };
}

// The same page in the new language has the same elements in the same places. Only the vertical
// places are put back: the horizontal ones turn round with the direction.
function returnTo(root: Element, place: Place) {
  for (const { path, top } of place.scrolled) {
    const element = elementAt(root, path);
    if (element !== null) element.scrollTop = top;
  }
  const focus = place.focus && elementAt(root, place.focus);
  if (focus instanceof HTMLElement) focus.focus({ preventScroll: true });
}

interface LanguageRootProps {
  language: string;
  dir: "ltr" | "rtl";
  children: ReactNode;
}

// The application's outermost element, made anew with all within it when the language changes.
// The web view gives a screen reader the names of elements as they were made and tells it of no
// later change, so elements that stayed would keep the old language's names. The state lives
// above, in the App; the focus and the scroll places are put back before the new page is painted.
export class LanguageRoot extends Component<LanguageRootProps> {
  private root: HTMLDivElement | null = null;

  getSnapshotBeforeUpdate(previous: LanguageRootProps): Place | null {
    return previous.language !== this.props.language && this.root !== null
      ? placeIn(this.root)
      : null;
  }

  componentDidUpdate(_previous: LanguageRootProps, _state: unknown, place: Place | null) {
    if (place !== null && this.root !== null) returnTo(this.root, place);
  }

  render() {
    return (
      <div
        key={this.props.language}
        ref={(element) => {
          this.root = element;
        }}
        className="app-shell"
        dir={this.props.dir}
      >
        {this.props.children}
      </div>
    );
  }
}
