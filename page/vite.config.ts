import { defineConfig } from "vitest/config";

// One build-time setting shared with the native build (CMake cache variable
// LUMORA_SERVICE_BASE_URL); the shell embeds the three output files by name.
const baseUrl = (process.env.LUMORA_SERVICE_BASE_URL ?? "http://127.0.0.1:8787").replace(/\/+$/, "");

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
