// 100,000 text deltas into one streaming message, in a fresh conversation and
// after a long one: the rate, and whether one delta costs more as the
// conversation grows. Run: cd web && npx vitest bench --run --dir ../bench
import { afterAll, bench, describe } from "vitest";
import { applyRecord } from "../../web/src/chat/records";
import { emptyChatState } from "../../web/src/chat/state";
import type { ChatState } from "../../web/src/chat/types";

const DELTAS = 100_000;
const record = { type: "message_update", assistantMessageEvent: { type: "text_delta", contentIndex: 0, delta: "word " } };

function conversation(turns: number): ChatState {
  let state = emptyChatState;
  for (let i = 0; i < turns; i += 1) {
    state = applyRecord(state, { type: "message_start", message: { role: "user", content: `question ${i}` } });
    state = applyRecord(state, { type: "message_start", message: { role: "assistant" } });
    state = applyRecord(state, { type: "message_end", message: { role: "assistant", stopReason: "stop", content: [{ type: "text", text: `answer ${i}` }] } });
  }
  return applyRecord(state, { type: "message_start", message: { role: "assistant" } });
}

const rates = new Map<string, number>();

function streamDeltas(name: string, start: ChatState) {
  return () => {
    const begin = performance.now();
    let state = start;
    for (let i = 0; i < DELTAS; i += 1) state = applyRecord(state, record);
    const rate = DELTAS / ((performance.now() - begin) / 1000);
    rates.set(name, Math.max(rates.get(name) ?? 0, rate));
  };
}

const fresh = conversation(0);
const long = conversation(2_500); // 5,001 items before the streaming one

describe("text deltas into one streaming message", () => {
  bench("fresh conversation (1 item)", streamDeltas("fresh", fresh), { iterations: 5, time: 0 });
  bench("long conversation (5,001 items)", streamDeltas("long", long), { iterations: 5, time: 0 });
});

afterAll(() => {
  const f = rates.get("fresh") ?? 0;
  const l = rates.get("long") ?? 0;
  console.log(`deltas per second: fresh ${Math.round(f)}, long ${Math.round(l)} (target 100000); long/fresh cost ratio ${(f / l).toFixed(2)}`);
});
