// The machine-protocol mode: one request per input line, one record per output line.
import fs from 'node:fs';
import path from 'node:path';
import { COMMANDS, run_slash, set_name } from './commands.js';
import {
  PERMISSION_MODES, abort, compact, context_tokens, create_conversation, emit_queue, enqueue, start_run,
} from './conversation.js';
import { answer_dialog, set_status } from './dialogs.js';
import { delay_ms, is_desktop } from './env.js';
import { read_lines, write_record } from './lines.js';
import { RequestError, bad } from './request_error.js';
import { available_models, is_locked, thinking_levels } from './models.js';
import { append_record, open_session, session_messages } from './session_file.js';
import { kill_all_commands, run_command } from './tools.js';

function need_text(req, key) {
  if (typeof req[key] !== 'string') bad(`${req.type} needs a text "${key}"`);
  return req[key];
}

function images_of(req) {
  if (req.images === undefined) return undefined;
  const ok = Array.isArray(req.images) && req.images.every((i) => i && i.type === 'image' && typeof i.data === 'string' && typeof i.mimeType === 'string');
  if (!ok) bad('images must be a list of {type: "image", data, mimeType}');
  return req.images.length ? req.images : undefined;
}

function state_data(convo) {
  return {
    model: convo.model,
    thinkingLevel: convo.thinking_level,
    isStreaming: !!convo.run,
    isCompacting: !!convo.compaction,
    steeringMode: 'one-at-a-time',
    followUpMode: 'one-at-a-time',
    sessionFile: convo.session.path,
    sessionId: convo.session.header.id,
    sessionName: convo.session.name,
    autoCompactionEnabled: convo.auto_compaction,
    messageCount: session_messages(convo.session).length,
    pendingMessageCount: convo.steering.length + convo.follow_up.length,
    permissionMode: convo.mode,
    planMode: convo.plan_on,
  };
}

function stats_data(convo) {
  const messages = session_messages(convo.session);
  const count = (role) => messages.filter((m) => m.role === role).length;
  const tool_calls = messages.reduce((n, m) => n + (m.role === 'assistant' && Array.isArray(m.content) ? m.content.filter((p) => p.type === 'toolCall').length : 0), 0);
  const tokens = context_tokens(convo);
  const window = convo.model.contextWindow;
  const output = messages.reduce((n, m) => n + (m.usage ? m.usage.output : 0), 0);
  return {
    sessionFile: convo.session.path, sessionId: convo.session.header.id,
    userMessages: count('user'), assistantMessages: count('assistant'), toolCalls: tool_calls,
    toolResults: count('toolResult'), totalMessages: messages.length,
    tokens: { input: tokens, output, cacheRead: 0, cacheWrite: 0, total: tokens + output }, cost: 0,
    contextUsage: { tokens, contextWindow: window, percent: Math.round((tokens / window) * 1000) / 10 },
  };
}

// Starts a prompt now, queues it, or refuses it while a run is going.
function submit(convo, message, behaviour) {
  if (behaviour !== undefined && behaviour !== 'steer' && behaviour !== 'followUp') bad('streamingBehavior must be "steer" or "followUp"');
  if (convo.run || convo.compaction) {
    if (!behaviour) bad('Agent is already processing. Specify streamingBehavior ("steer" or "followUp") to queue the message.');
    enqueue(convo, behaviour, message);
    return;
  }
  start_run(convo, message);
}

const HANDLERS = {
  get_state: (convo) => state_data(convo),
  get_session_stats: (convo) => stats_data(convo),
  get_messages: (convo) => ({ messages: session_messages(convo.session) }),
  get_entries: (convo) => ({ entries: convo.session.records, leafId: convo.session.leaf_id }),
  get_available_models: (convo) => ({ models: available_models(convo.agent_dir) }),
  get_available_thinking_levels: (convo) => ({ levels: thinking_levels(convo.model) }),
  get_commands: () => ({ commands: COMMANDS }),
  set_auto_compaction(convo, req) {
    if (typeof req.enabled !== 'boolean') bad('set_auto_compaction needs a boolean "enabled"');
    convo.auto_compaction = req.enabled;
  },
  set_model(convo, req) {
    const provider = need_text(req, 'provider');
    const id = need_text(req, 'modelId');
    const model = available_models(convo.agent_dir).find((m) => m.provider === provider && m.id === id);
    if (!model) bad(`no model ${provider}/${id}`);
    if (is_locked(model)) bad(`${model.name.slice(3)} needs a plan`);
    convo.model = model;
    if (!thinking_levels(model).includes(convo.thinking_level)) convo.thinking_level = model.reasoning ? 'medium' : 'off';
    if (convo.session.written) append_record(convo.session, { type: 'model_change', provider, modelId: id });
    return model;
  },
  set_thinking_level(convo, req) {
    const level = need_text(req, 'level');
    if (!thinking_levels(convo.model).includes(level)) bad(`the model does not support the thinking level "${level}"`);
    convo.thinking_level = level;
    if (convo.session.written) append_record(convo.session, { type: 'thinking_level_change', thinkingLevel: level });
  },
  set_session_name(convo, req) {
    set_name(convo, need_text(req, 'name'));
  },
  switch_session(convo, req) {
    const file = need_text(req, 'sessionPath');
    if (convo.run || convo.compaction) bad('wait for the agent to finish before switching sessions');
    try {
      convo.session = open_session(path.resolve(convo.cwd, file));
    } catch (err) {
      bad(err.message);
    }
    convo.steering = [];
    convo.follow_up = [];
    convo.counted_session = true; // a resumed conversation is not a new one
    convo.emit({ type: 'session_info_changed', name: convo.session.name });
  },
  prompt(convo, req) {
    const text = need_text(req, 'message');
    const images = images_of(req);
    if (/^\/\S/.test(text) && !images) return run_slash(convo, text);
    submit(convo, { text, images }, req.streamingBehavior);
  },
  steer(convo, req) {
    enqueue_or_start(convo, 'steer', { text: need_text(req, 'message'), images: images_of(req) });
  },
  follow_up(convo, req) {
    enqueue_or_start(convo, 'followUp', { text: need_text(req, 'message'), images: images_of(req) });
  },
  clear_queue(convo) {
    const cleared = { steering: convo.steering.map((m) => m.text), followUp: convo.follow_up.map((m) => m.text) };
    convo.steering = [];
    convo.follow_up = [];
    emit_queue(convo);
    return cleared;
  },
  abort: (convo) => abort(convo),
  async compact(convo) {
    if (convo.run) bad('wait for the agent to finish, or stop it, before compacting');
    try {
      return await compact(convo, 'manual');
    } catch (err) {
      bad(err.message);
    }
  },
  async bash(convo, req) {
    const command = need_text(req, 'command');
    const exclude = req.excludeFromContext === true;
    const id = req.id;
    const handle = run_command(convo.cwd, command, (delta) => convo.emit({ type: 'bash_execution_update', id, delta }));
    convo.user_commands.set(handle, true);
    const result = await handle.promise;
    convo.user_commands.delete(handle);
    const message = { role: 'bashExecution', command, output: result.output, exitCode: result.exitCode, cancelled: result.cancelled, truncated: result.truncated, timestamp: Date.now() };
    if (exclude) message.excludeFromContext = true;
    append_record(convo.session, { type: 'message', message });
    return { output: result.output, exitCode: result.exitCode, cancelled: result.cancelled, truncated: result.truncated };
  },
  abort_bash(convo) {
    for (const handle of convo.user_commands.keys()) handle.kill();
  },
  extension_ui_response(convo, req) {
    const id = need_text(req, 'id');
    let answer;
    if (typeof req.value === 'string') answer = { value: req.value };
    else if (typeof req.confirmed === 'boolean') answer = { confirmed: req.confirmed };
    else if (req.cancelled === true) answer = { cancelled: true };
    else bad('extension_ui_response needs a text "value", a boolean "confirmed" or "cancelled": true');
    if (!answer_dialog(convo, id, answer)) bad(`no open dialog ${id}`);
    return NO_ANSWER;
  },
};

const NO_ANSWER = Symbol('no answer');

function enqueue_or_start(convo, kind, message) {
  if (convo.run || convo.compaction) enqueue(convo, kind, message);
  else start_run(convo, message);
}

function handle_line(convo, line) {
  if (line === null) {
    write_record({ type: 'response', command: 'parse', success: false, error: 'the request line is too long' });
    return;
  }
  if (!line.trim()) return;
  let req;
  try {
    req = JSON.parse(line);
  } catch (err) {
    write_record({ type: 'response', command: 'parse', success: false, error: `Failed to parse the request: ${err.message}` });
    return;
  }
  const head = { type: 'response' };
  if (req && typeof req === 'object' && !Array.isArray(req) && req.id !== undefined) head.id = req.id;
  if (!req || typeof req !== 'object' || Array.isArray(req) || typeof req.type !== 'string') {
    write_record({ ...head, command: 'parse', success: false, error: 'a request must be a JSON object with a text "type"' });
    return;
  }
  head.command = req.type;
  const handler = Object.hasOwn(HANDLERS, req.type) ? HANDLERS[req.type] : null;
  if (!handler) {
    write_record({ ...head, success: false, error: `Unknown command type: ${req.type}` });
    return;
  }
  const answer = (data) => {
    if (data === NO_ANSWER) return;
    write_record(data === undefined ? { ...head, success: true } : { ...head, success: true, data });
  };
  const refuse = (err) => {
    write_record({ ...head, success: false, error: err instanceof RequestError ? err.message : `internal error: ${err.message}` });
  };
  // Quick requests are answered at once, so answers keep the order of the requests.
  try {
    const data = handler(convo, req);
    if (data instanceof Promise) data.then(answer, refuse);
    else answer(data);
  } catch (err) {
    refuse(err);
  }
}

function capabilities(convo) {
  return {
    platform: process.platform, shell: 'bash',
    tools: ['read', 'ls', 'write', 'edit', 'bash', 'question', 'todowrite', 'browser_open', 'memory']
      .map((name) => ({ name, description: `stand-in ${name} tool`, active: true, source: 'built-in' })),
    mcp: [],
    cwd: convo.cwd,
  };
}

// The working folder as the launcher named it: $PWD when it is the same folder (keeps links), else the real one.
export function project_folder(env = process.env) {
  const real = process.cwd();
  if (env.PWD && path.isAbsolute(env.PWD)) {
    try {
      if (fs.realpathSync(env.PWD) === real) return env.PWD;
    } catch { /* fall back to the real folder */ }
  }
  return real;
}

export function run_rpc(agent_dir, mode, stdin) {
  if (!PERMISSION_MODES.includes(mode)) {
    process.stderr.write(`unsupported permission mode: ${mode}\n`);
    return Promise.resolve(2);
  }
  const convo = create_conversation({
    agent_dir, cwd: project_folder(), mode, emit: write_record, delay: delay_ms(), desktop: is_desktop(),
  });
  if (convo.desktop) set_status(convo, 'zandrel-capabilities', JSON.stringify(capabilities(convo)));
  return new Promise((resolve) => {
    // Requests are handled in order of arrival; long ones (prompt runs, bash) do not hold up the next.
    read_lines(stdin, (line) => { handle_line(convo, line); }, () => {
      kill_all_commands();
      const stopped = abort(convo).catch(() => {});
      const bound = new Promise((r) => setTimeout(r, 1000).unref());
      Promise.race([stopped, bound]).then(() => resolve(0));
    });
  });
}
