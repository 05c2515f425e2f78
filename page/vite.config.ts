import { readFileSync } from "node:fs";
import { defineConfig } from "vitest/config";

// The service origin is one build-time setting, the CMake cache variable
// LUMORA_SERVICE_BASE_URL: the native build passes it in; a build of the page
// alone takes the default written in the top-level CMakeLists.txt.
function cmakeDefault(): string {
  const lists = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const found = /set\(LUMORA_SERVICE_BASE_URL\s+"([^"]*)"/.exec(lists);
  if (!found) throw new Error("LUMORA_SERVICE_BASE_URL has no default in CMakeLists.txt");
  return found[1];
}

/** The value as an origin, or a build error: every request path is appended to it. */
export function serviceOrigin(value: string): string {
  const text = value.trim();
  let url: URL | null = null;
  try {
    url = new URL(text);
  } catch {
    // refused below
  }
  const origin = url && (url.protocol === "https:" || url.protocol === "http:") ? url.origin : null;
  if (origin === null || (text !== origin && text !== origin + "/")) {
    throw new Error(`LUMORA_SERVICE_BASE_URL must be an absolute http(s) origin without a path, got ${JSON.stringify(value)}`);
  }
  return origin;
}

const baseUrl = serviceOrigin(process.env.LUMORA_SERVICE_BASE_URL ?? cmakeDefault());

export default defineConfig({
  base: "./",
  publicDir: false,
  define: { __LUMORA_SERVICE_BASE_URL__: JSON.stringify(baseUrl) },
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  build: {
    outDir: process.env.LUMORA_PAGE_OUT_DIR ?? "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    target: "es2020",
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: "assets/index.js",
        assetFileNames: "assets/index[extname]",
      },
    },
  },
  test: {
    include: ["test/unit/**/*.test.ts"],
    environment: "node",
  },
});
