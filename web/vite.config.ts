import { defineConfig } from "vitest/config";

// One entry document, one script module and one style sheet: the shell embeds
// exactly these three files.
export default defineConfig({
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    rolldownOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    // Bounds for a loaded machine (builds and other suites beside this one): a test that hangs
    // still fails, one that is merely slowed down does not.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
