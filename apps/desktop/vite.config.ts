import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

// The program embeds exactly one page, one style sheet and one script, named
// index-<tag>.<ext> with an eight-character tag of letters and digits. Any
// other output would be silently left out of the program, so it fails the
// build instead.
const ASSET_NAME = /^assets\/index-[0-9A-Za-z]{8}\.(css|js)$/;

function exactlyThreeFiles(): Plugin {
  return {
    name: "vantrel-exactly-three-files",
    apply: "build",
    enforce: "post",
    writeBundle(_options, bundle) {
      const names = Object.keys(bundle).sort();
      const css = names.filter((name) => name.endsWith(".css"));
      const js = names.filter((name) => name.endsWith(".js"));
      const ok =
        names.length === 3 &&
        names.includes("index.html") &&
        css.length === 1 &&
        js.length === 1 &&
        ASSET_NAME.test(css[0]) &&
        ASSET_NAME.test(js[0]);
      if (!ok) this.error(`the build must give index.html, one style sheet and one script; it gave ${names.join(", ")}`);
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), exactlyThreeFiles()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        hashCharacters: "base36",
        entryFileNames: "assets/index-[hash:8].js",
        assetFileNames: "assets/index-[hash:8][extname]",
      },
    },
  },
});
