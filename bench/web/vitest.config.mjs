// Runs the page's benchmarks from web/, where the dependencies are installed.
import { fileURLToPath } from "node:url";

const repo = fileURLToPath(new URL("../..", import.meta.url));

export default {
  root: `${repo}web`,
  server: { fs: { allow: [repo] } },
  test: { environment: "node", benchmark: { include: [`${repo}bench/web/*.bench.ts`] } },
};
