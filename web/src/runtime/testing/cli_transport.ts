// A transport that runs the stand-in agent CLI as a real child process, for
// end-to-end tests of the runtimes (Node only).
import { spawn, type ChildProcess } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { AgentTransport, TransportListener } from "../../shell/transport";

export const STANDIN_CLI = join(__dirname, "..", "..", "..", "..", "agent-cli", "src", "bin.js");

export type CliTransports = { create(id: string): AgentTransport; killAll(): void };

export function cliTransports(agentDir: string): CliTransports {
  const children = new Set<ChildProcess>();
  return {
    create(id) {
      let listener: TransportListener | null = null;
      let child: ChildProcess | null = null;
      return {
        id,
        async start(generation, options) {
          child?.kill();
          const proc = spawn(process.execPath, [STANDIN_CLI, "--mode", "rpc", "--permission-mode", options.permissionMode], {
            cwd: options.cwd,
            env: {
              ...process.env,
              ZANDREL_CODING_AGENT_DIR: agentDir,
              ZANDREL_STANDIN_DELAY_MS: "0",
              ZANDREL_DESKTOP: "1",
              ...(options.language ? { ZANDREL_LANG: options.language } : {}),
            },
            stdio: ["pipe", "pipe", "pipe"],
          });
          child = proc;
          children.add(proc);
          let stderr = "";
          proc.stderr?.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
          createInterface({ input: proc.stdout! }).on("line", (line) => listener?.(generation, { kind: "line", data: line, code: null }));
          proc.on("exit", (code) => {
            children.delete(proc);
            listener?.(generation, { kind: "exit", data: stderr.trim(), code: code ?? 1 });
          });
        },
        async send(line) {
          if (child?.stdin === null || child === null) throw "not running";
          child.stdin.write(`${line}\n`);
        },
        async stop() {
          child?.kill();
          child = null;
        },
        async listen(handler) {
          listener = handler;
          return () => {
            listener = null;
          };
        },
      };
    },
    killAll() {
      for (const child of children) child.kill();
    },
  };
}
