// One conversation of the machine-protocol mode: its session, runs, queues, dialogs and tools.
import path from 'node:path';
import { t } from './i18n.js';
import { count_turn } from './memory.js';
import { default_model } from './models.js';
import { append_message, append_record, new_session, session_messages } from './session_file.js';
import { Aborted, Interrupted, new_run, pause, stream_message } from './stream.js';
import { ask, set_status } from './dialogs.js';
import { play_behaviour, SCRIPT_TOOLS } from './scripts.js';
import {
  is_dangerous_command, is_protected, resolve_in_project, run_command,
  tool_edit, tool_ls, tool_read, tool_write,
} from './tools.js';

export const PERMISSION_MODES = ['ask', 'accept-edits', 'auto'];
const MUTATING = new Set(['write', 'edit', 'bash']);

export function create_conversation({ agent_dir, cwd, mode, emit, delay, desktop }) {
  const model = default_model(agent_dir);
  return {
    agent_dir, cwd, mode, emit, delay, desktop,
    session: new_session(agent_dir, cwd),
    model,
    thinking_level: model.reasoning ? 'medium' : 'off',
    auto_compaction: false,
    plan_on: false,
    run: null,
    compaction: null,
    steering: [],
    follow_up: [],
    dialogs: new Map(),
    allowed: new Set(),
    user_commands: new Map(),
    counters: { dialog: 0, call: 0 },
    todos: [],
  };
}

// --- permissions ---

function permission_need(convo, name, args) {
  if (name === 'bash') {
    if (is_dangerous_command(args.command)) return 'dangerous';
    return convo.mode === 'auto' ? null : 'command';
  }
  if (name === 'read' || name === 'ls' || name === 'write' || name === 'edit') {
    const target = resolve_in_project(convo.cwd, args.path);
    if (target.outside) return 'outside';
    if (name === 'read' || name === 'ls') return null;
    if (is_protected(target.relative)) return 'protected';
    return convo.mode === 'ask' ? 'edit' : null;
  }
  return null;
}

function session_key(name, args, why) {
  return name === 'bash' ? `bash:${args.command.trim().split(/\s+/)[0]}:${why}` : `${name}:${why}`;
}

async function ask_permission(convo, run, call, why) {
  // Risky calls are allowed one at a time only.
  const risky = why === 'dangerous' || why === 'protected';
  const choices = risky
    ? { once: t('allow_once'), deny: t('deny') }
    : { once: t('allow_once'), session: t('allow_session'), deny: t('deny') };
  const shown = call.name === 'bash' ? call.arguments.command : `${call.name} ${call.arguments.path}`;
  set_status(convo, 'zandrel-permission', JSON.stringify({
    toolCallId: call.id, tool: call.name, why, call: shown, choices,
  }));
  const answer = await ask(convo, run, {
    method: 'select', title: t(`title_${why}`), options: Object.values(choices),
  });
  if (!risky && answer.value === choices.session) convo.allowed.add(session_key(call.name, call.arguments, why));
  return answer.value === choices.once || (!risky && answer.value === choices.session);
}

// --- tool steps ---

async function execute(convo, run, call, on_partial) {
  const { name, arguments: args } = call;
  switch (name) {
    case 'read': return tool_read(convo.cwd, args);
    case 'ls': return tool_ls(convo.cwd, args);
    case 'write': return tool_write(convo.cwd, args);
    case 'edit': return tool_edit(convo.cwd, args);
    case 'bash': {
      const handle = run_command(convo.cwd, args.command, (_, all) => on_partial(all));
      run.on_abort.add(handle.kill);
      const r = await handle.promise;
      run.on_abort.delete(handle.kill);
      const text = r.output + (r.cancelled ? '\n[aborted]' : r.exitCode ? `\n[exit code ${r.exitCode}]` : '');
      return { text: text || '(no output)', is_error: r.cancelled || r.exitCode !== 0, details: { exitCode: r.exitCode, truncated: r.truncated } };
    }
    default: {
      const scripted = SCRIPT_TOOLS[name];
      if (scripted) return scripted(convo, run, call);
      return { text: `unknown tool ${name}`, is_error: true };
    }
  }
}

// Runs one tool call as a tool step: permission first, then the tool, then its result message.
export async function run_tool(convo, run, call) {
  const emit = convo.emit;
  emit({ type: 'tool_execution_start', toolCallId: call.id, toolName: call.name, args: call.arguments });
  let result;
  const why = permission_need(convo, call.name, call.arguments);
  if (convo.plan_on && MUTATING.has(call.name)) {
    result = { text: 'Plan mode is on: only reading tools may run.', is_error: true };
  } else if (why && !convo.allowed.has(session_key(call.name, call.arguments, why)) && !(await ask_permission(convo, run, call, why))) {
    result = { text: run.aborted ? 'aborted' : t('denied'), is_error: true, denied: true };
  } else if (run.aborted) {
    result = { text: 'aborted', is_error: true };
  } else {
    result = await execute(convo, run, call, (output) => emit({
      type: 'tool_execution_update', toolCallId: call.id, toolName: call.name, args: call.arguments,
      partialResult: { content: [{ type: 'text', text: output }] },
    }));
  }
  const content = [{ type: 'text', text: result.text }];
  emit({
    type: 'tool_execution_end', toolCallId: call.id, toolName: call.name,
    result: { content, details: result.details || {} }, isError: !!result.is_error,
  });
  const message = {
    role: 'toolResult', toolCallId: call.id, toolName: call.name, content,
    details: result.details || {}, isError: !!result.is_error, timestamp: Date.now(),
  };
  emit({ type: 'message_start', message });
  record_message(convo, message);
  emit({ type: 'message_end', message });
  if (run.aborted) throw new Aborted();
  return result;
}

export function record_message(convo, message) {
  append_message(convo.session, message);
}

// --- context size and compaction ---

export function context_tokens(convo) {
  let chars = 0;
  for (const m of session_messages(convo.session)) {
    if (m.role === 'compactionSummary') { chars = (m.summary || '').length; continue; }
    const content = m.content;
    if (typeof content === 'string') chars += content.length;
    else if (Array.isArray(content)) for (const p of content) chars += (p.text || p.thinking || JSON.stringify(p.arguments || '')).length;
    if (typeof m.output === 'string') chars += m.output.length;
  }
  return 1200 + Math.ceil(chars / 4);
}

// Summarises the conversation into a compaction record. Resolves with the result or throws.
export async function compact(convo, reason) {
  if (convo.compaction) throw new Error('a compaction is already running');
  const messages = session_messages(convo.session).filter((m) => m.role === 'user' || m.role === 'assistant');
  if (!messages.length) throw new Error('nothing to compact yet');
  const run = new_run();
  convo.compaction = run;
  convo.emit({ type: 'compaction_start', reason });
  const tokensBefore = context_tokens(convo);
  try {
    await pause(run, convo.delay * 10);
  } catch {
    convo.compaction = null;
    convo.emit({ type: 'compaction_end', reason, result: undefined, aborted: true, willRetry: false });
    throw new Error('the compaction was aborted');
  }
  const users = messages.filter((m) => m.role === 'user').length;
  const summary = `Summary of the conversation so far: ${users} user messages and ${messages.length - users} answers.`;
  const record = append_record(convo.session, {
    type: 'compaction', summary, firstKeptEntryId: convo.session.leaf_id, tokensBefore,
  });
  const result = { summary, firstKeptEntryId: record.firstKeptEntryId, tokensBefore, estimatedTokensAfter: context_tokens(convo) };
  convo.compaction = null;
  convo.emit({ type: 'compaction_end', reason, result, aborted: false, willRetry: false });
  start_queued(convo);
  return result;
}

// --- runs and the queue ---

export function emit_queue(convo) {
  convo.emit({ type: 'queue_update', steering: convo.steering.map((m) => m.text), followUp: convo.follow_up.map((m) => m.text) });
}

function take_next(convo) {
  const next = convo.steering.shift() || convo.follow_up.shift();
  if (next) emit_queue(convo);
  return next;
}

function user_message(convo, { text, images }) {
  const content = [{ type: 'text', text }, ...(images || [])];
  const message = { role: 'user', content, timestamp: Date.now() };
  convo.emit({ type: 'message_start', message });
  record_message(convo, message);
  convo.emit({ type: 'message_end', message });
}

function context(convo, run) {
  return {
    convo, run, emit: convo.emit, model: convo.model, delay: convo.delay,
    thinking: convo.model.reasoning && convo.thinking_level !== 'off',
    record_message: (m) => record_message(convo, m),
    // A new assistant message starts only when no steering message waits.
    say(blocks, options) {
      if (run.aborted) throw new Aborted();
      if (convo.steering.length) throw new Interrupted();
      return stream_message(this, blocks, options);
    },
    tool(call) {
      if (run.aborted) throw new Aborted();
      return run_tool(convo, run, call);
    },
    ask: (fields) => ask(convo, run, fields),
    // Scripts compact through the run, so they need not know the conversation module.
    compact: (reason) => compact(convo, reason),
    pause: (ms) => pause(run, ms),
    call_id: () => `call_${++convo.counters.call}`,
  };
}

// Starts a run for a message; the run takes queued messages until the queue is empty.
export function start_run(convo, first) {
  const run = new_run();
  convo.run = run;
  run.done = (async () => {
    await null; // the answer to the request that started the run goes out first
    convo.emit({ type: 'agent_start' });
    let next = first;
    try {
      while (next && !run.aborted) {
        user_message(convo, next);
        const ctx = context(convo, run);
        try {
          await play_behaviour(ctx, next.text);
        } catch (err) {
          if (err instanceof Interrupted) { /* answer the steering message next */ }
          else if (err instanceof Aborted || run.aborted) break;
          else await stream_message(ctx, [{ type: 'text', text: '' }], { stop_reason: 'error', error_message: String(err.message || err) }).catch(() => {});
        }
        if (!run.aborted) next = take_next(convo);
      }
    } finally {
      count_turn(convo.agent_dir, convo.cwd, !convo.counted_session);
      convo.counted_session = true;
      if (run.aborted && (convo.steering.length || convo.follow_up.length)) {
        convo.steering = [];
        convo.follow_up = [];
        emit_queue(convo);
      }
      convo.run = null;
      const messages = session_messages(convo.session);
      convo.emit({ type: 'agent_end', messages: messages.slice(-20) });
      convo.emit({ type: 'agent_settled' });
    }
  })();
  return run;
}

// After a compaction, messages queued meanwhile start a run.
function start_queued(convo) {
  if (convo.run || convo.compaction) return;
  const next = take_next(convo);
  if (next) start_run(convo, next);
}

export function enqueue(convo, kind, message) {
  (kind === 'steer' ? convo.steering : convo.follow_up).push(message);
  emit_queue(convo);
  if (!convo.run && !convo.compaction) start_queued(convo);
}

export async function abort(convo) {
  const run = convo.run;
  if (convo.compaction) convo.compaction.abort();
  if (!run) return;
  run.abort();
  await run.done;
}

export function project_name(convo) {
  return path.basename(convo.cwd) || convo.cwd;
}
