import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

// Builds the style gallery for review screenshots; never part of the shipped page.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "./",
  logLevel: "warn",
  build: {
    outDir: process.env.GALLERY_OUT ?? fileURLToPath(new URL("../../../../build/gallery/site", import.meta.url)),
    emptyOutDir: true,
  },
});
