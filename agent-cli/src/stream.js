// Streaming primitives of one run: assistant messages piece by piece, pauses that end on abort.

export class Aborted extends Error {
  constructor() { super('aborted'); }
}
// A steering message arrived: the rest of the current answer is skipped.
export class Interrupted extends Error {
  constructor() { super('interrupted'); }
}

export function new_run() {
  const run = { aborted: false, on_abort: new Set() };
  run.abort = () => {
    if (run.aborted) return;
    run.aborted = true;
    for (const fn of run.on_abort) fn();
  };
  return run;
}

export function pause(run, ms) {
  if (run.aborted) return Promise.reject(new Aborted());
  return new Promise((resolve, reject) => {
    const wake = () => { clearTimeout(timer); run.on_abort.delete(wake); reject(new Aborted()); };
    const timer = setTimeout(() => { run.on_abort.delete(wake); resolve(); }, ms);
    run.on_abort.add(wake);
  });
}

// Splits a text into small pieces (about three words each) for deltas.
export function pieces(text) {
  const out = text.match(/\S+\s*|\s+/g) || [];
  const chunks = [];
  for (let i = 0; i < out.length; i += 3) chunks.push(out.slice(i, i + 3).join(''));
  return chunks;
}

// Streams one assistant message with the given blocks; returns the final message.
// blocks: [{ type: 'thinking'|'text', text } | { type: 'toolCall', id, name, arguments }]
export async function stream_message(ctx, blocks, { stop_reason, error_message, no_pause = false } = {}) {
  const { emit, run } = ctx;
  const message = {
    role: 'assistant', content: [], api: 'standin', provider: ctx.model.provider, model: ctx.model.id,
    usage: { input: 0, output: 0, cacheRead: 0, cacheWrite: 0, totalTokens: 0, cost: { total: 0 } },
    stopReason: 'stop', timestamp: Date.now(),
  };
  const update = (event) => emit({ type: 'message_update', assistantMessageEvent: event });
  emit({ type: 'message_start', message: structuredClone(message) });
  try {
    for (const [index, block] of blocks.entries()) {
      if (block.type === 'toolCall') {
        const call = { type: 'toolCall', id: block.id, name: block.name, arguments: block.arguments };
        update({ type: 'toolcall_start', contentIndex: index, id: call.id, toolName: call.name });
        await pause(run, ctx.delay);
        update({ type: 'toolcall_delta', contentIndex: index, delta: JSON.stringify(call.arguments) });
        message.content.push(call);
        update({ type: 'toolcall_end', contentIndex: index, toolCall: call });
        continue;
      }
      const kind = block.type; // 'text' or 'thinking'
      const part = kind === 'text' ? { type: 'text', text: '' } : { type: 'thinking', thinking: '' };
      const key = kind === 'text' ? 'text' : 'thinking';
      message.content.push(part);
      update({ type: `${kind}_start`, contentIndex: index });
      let count = 0;
      for (const piece of pieces(block.text)) {
        // Without a pause the run still yields now and then, so that a stop request is read.
        if (!no_pause) await pause(run, ctx.delay);
        else if (++count % 256 === 0) await pause(run, 0);
        part[key] += piece;
        update({ type: `${kind}_delta`, contentIndex: index, delta: piece });
      }
      update({ type: `${kind}_end`, contentIndex: index, content: part[key] });
    }
  } catch (err) {
    if (!(err instanceof Aborted)) throw err;
    message.stopReason = 'aborted';
    message.errorMessage = 'Request was aborted';
    finish(ctx, message);
    throw err;
  }
  const has_calls = message.content.some((p) => p.type === 'toolCall');
  message.stopReason = stop_reason || (has_calls ? 'toolUse' : 'stop');
  if (error_message) message.errorMessage = error_message;
  finish(ctx, message);
  return message;
}

function finish(ctx, message) {
  const chars = message.content.reduce((n, p) => n + (p.text || p.thinking || JSON.stringify(p.arguments || '')).length, 0);
  message.usage.output = Math.ceil(chars / 4);
  message.usage.totalTokens = message.usage.output;
  ctx.record_message(message);
  ctx.emit({ type: 'message_end', message });
}
