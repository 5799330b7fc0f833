// A scripted conversation through the real process.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { of_type, start_agent, temp_dir, text_of } from './helpers.mjs';

function setup(mode = 'ask', env = {}) {
  const project = temp_dir('standin-project-');
  const agent_dir = temp_dir('standin-agent-');
  fs.writeFileSync(path.join(project, 'notes.txt'), 'alpha\nbeta\ngamma\n');
  return { project, agent_dir, agent: start_agent({ project, agent_dir, mode, env }) };
}

const ui = (records, method, key) => records.filter((r) => r.type === 'extension_ui_request' && r.method === method && (!key || r.statusKey === key));

describe('machine-protocol mode', () => {
  let s;
  before(() => { s = setup('ask'); });
  after(() => s.agent.close());

  it('answers the start-up requests', async () => {
    const state = await s.agent.data({ type: 'get_state' });
    assert.equal(typeof state.sessionFile, 'string');
    assert.ok(state.sessionFile.startsWith(path.join(s.agent_dir, 'sessions')));
    assert.equal(state.model.provider, 'zandrel');
    assert.equal(typeof state.autoCompactionEnabled, 'boolean');
    assert.equal((await s.agent.call({ type: 'set_auto_compaction', enabled: true })).success, true);
    assert.equal((await s.agent.data({ type: 'get_state' })).autoCompactionEnabled, true);
    const { models } = await s.agent.data({ type: 'get_available_models' });
    assert.ok(models.length >= 2 && models.every((m) => m.provider && m.id && m.name && m.contextWindow));
    const { levels } = await s.agent.data({ type: 'get_available_thinking_levels' });
    assert.ok(levels.includes('off') && levels.includes('high'));
    const { commands } = await s.agent.data({ type: 'get_commands' });
    assert.ok(['plan', 'permissions', 'branch'].every((n) => commands.some((c) => c.name === n && c.description && c.source)));
    assert.deepEqual((await s.agent.data({ type: 'get_messages' })).messages, []);
    const stats = await s.agent.data({ type: 'get_session_stats' });
    assert.equal(stats.contextUsage.contextWindow, state.model.contextWindow);
    assert.equal(stats.totalMessages, 0);
  });

  it('streams a plain answer with thinking over several deltas', async () => {
    const run = await s.agent.prompt('Tell me about this project');
    assert.deepEqual(run.filter((r) => /^agent_/.test(r.type)).map((r) => r.type), ['agent_start', 'agent_end', 'agent_settled']);
    const events = run.filter((r) => r.type === 'message_update').map((r) => r.assistantMessageEvent.type);
    assert.ok(events.includes('thinking_delta'));
    assert.ok(events.filter((e) => e === 'text_delta').length > 3);
    const end = of_type(run, 'message_end').find((r) => r.message.role === 'assistant');
    assert.equal(end.message.stopReason, 'stop');
    assert.equal(end.message.content.find((p) => p.type === 'text').text, text_of(run));
    assert.match(text_of(run), /^Here is my answer/);
    assert.match(text_of(run), /\| Words \|/);
  });

  it('streams N KB of Markdown in small deltas for the benchmark', async () => {
    const run = await s.agent.prompt('stream 16 KB');
    const deltas = run.filter((r) => r.type === 'message_update' && r.assistantMessageEvent.type === 'text_delta');
    assert.equal(text_of(run).length, 16 * 1024);
    assert.ok(deltas.length > 500 && deltas.every((d) => d.assistantMessageEvent.delta.length < 200), String(deltas.length));
    assert.match(text_of(run), /^## Step 1\n[\s\S]*\| file \| lines \| state \|[\s\S]*```ts\n/);
  });

  it('asks before writing and honours a denial, then writes with a diff when allowed', async () => {
    const target = path.join(s.project, 'out.txt');
    for (const [choice, written] of [['Deny', false], ['Allow once', true]]) {
      const { meta: parsed, dialog, run } = await s.agent.with_permission('write out.txt: first line', { value: choice });
      assert.equal(parsed.why, 'edit');
      assert.equal(parsed.tool, 'write');
      assert.deepEqual(dialog.options, [parsed.choices.once, parsed.choices.session, parsed.choices.deny]);
      const end = of_type(run, 'tool_execution_end')[0];
      assert.equal(end.toolCallId, parsed.toolCallId);
      assert.equal(end.isError, !written);
      assert.equal(fs.existsSync(target), written);
      if (written) assert.match(end.result.details.diff, /^\+first line$/m);
    }
  });

  it('edits, reads and lists files in the project as tool steps', async () => {
    const { run: edited } = await s.agent.with_permission('edit notes.txt: replace "beta" with "BETA"', { value: 'Allow for this session' });
    const edit = of_type(edited, 'tool_execution_end')[0];
    assert.match(edit.result.details.diff, /^-beta$/m);
    assert.match(edit.result.details.diff, /^\+BETA$/m);
    assert.equal(fs.readFileSync(path.join(s.project, 'notes.txt'), 'utf8'), 'alpha\nBETA\ngamma\n');
    // Allowed for the session: the next edit asks nothing.
    const again = await s.agent.prompt('edit notes.txt: replace "gamma" with "delta"');
    assert.equal(ui(again, 'select').length, 0);

    const read = of_type(await s.agent.prompt('read notes.txt'), 'tool_execution_end')[0];
    assert.equal(read.result.content[0].text, 'alpha\nBETA\ndelta\n');
    const list = of_type(await s.agent.prompt('list the files'), 'tool_execution_end')[0];
    assert.deepEqual(list.result.content[0].text.split('\n'), ['notes.txt', 'out.txt']);
    const missing = of_type(await s.agent.prompt('read nothing-here.txt'), 'tool_execution_end')[0];
    assert.equal(missing.isError, true);
  });

  it('runs a command after permission and streams its output', async () => {
    const { meta, run } = await s.agent.with_permission('run `echo one; echo two`', { value: 'Allow once' });
    assert.equal(meta.why, 'command');
    assert.ok(of_type(run, 'tool_execution_update').length >= 1);
    const end = of_type(run, 'tool_execution_end')[0];
    assert.equal(end.isError, false);
    assert.equal(end.result.content[0].text, 'one\ntwo\n');
  });

  it('asks a question and uses the answer', async () => {
    const from = s.agent.records.length;
    const done = s.agent.prompt('ask me which language to use');
    const meta = JSON.parse((await s.agent.wait((r) => r.statusKey === 'zandrel-question', { from })).statusText);
    assert.equal(meta.index, 1);
    assert.equal(meta.total, 1);
    const dialog = await s.agent.dialog(from);
    assert.deepEqual(dialog.options, meta.options.map((o) => o.label));
    s.agent.send({ type: 'extension_ui_response', id: dialog.id, value: JSON.stringify({ selected: ['Go'] }) });
    const run = await done;
    assert.equal(of_type(run, 'tool_execution_end')[0].toolCallId, meta.toolCallId);
    assert.match(text_of(run), /Language: Go/);
  });

  it('publishes a plan with to-dos and works through a to-do list', async () => {
    const plan = await s.agent.prompt('make a plan for the refactor');
    const todos = ui(plan, 'setStatus', 'zandrel-todos').map((r) => JSON.parse(r.statusText).todos);
    assert.equal(todos.length, 1);
    assert.deepEqual(todos[0].map((t) => t.status), ['pending', 'pending', 'pending']);
    assert.match(text_of(plan), /## Plan/);
    const work = await s.agent.prompt('keep a todo list while you work');
    const last = ui(work, 'setStatus', 'zandrel-todos').map((r) => JSON.parse(r.statusText).todos).at(-1);
    assert.ok(last.every((t) => t.status === 'completed'));
  });

  it('compacts on request and on a prompt', async () => {
    const from = s.agent.records.length;
    const result = await s.agent.data({ type: 'compact' });
    assert.ok(result.tokensBefore > 0);
    const [start, end] = [of_type(s.agent.records.slice(from), 'compaction_start')[0], of_type(s.agent.records.slice(from), 'compaction_end')[0]];
    assert.equal(start.reason, 'manual');
    assert.equal(end.aborted, false);
    assert.ok(Number.isFinite(end.result.tokensBefore) && Number.isFinite(end.result.estimatedTokensAfter));
    const run = await s.agent.prompt('please compact the context');
    assert.equal(of_type(run, 'compaction_start')[0].reason, 'threshold');
    const messages = (await s.agent.data({ type: 'get_messages' })).messages;
    assert.ok(messages.some((m) => m.role === 'compactionSummary'));
  });

  it('names the session and branches from an entry', async () => {
    const from = s.agent.records.length;
    await s.agent.data({ type: 'set_session_name', name: '  Main\nline  ' });
    assert.equal((await s.agent.wait((r) => r.type === 'session_info_changed', { from })).name, 'Main line');
    const before = await s.agent.data({ type: 'get_state' });
    const { entries, leafId } = await s.agent.data({ type: 'get_entries' });
    assert.equal(entries.at(-1).id, leafId);
    const first_answer = entries.find((e) => e.type === 'message' && e.message.role === 'assistant');
    await s.agent.data({ type: 'prompt', message: `/branch ${first_answer.id}` });
    const after_branch = await s.agent.data({ type: 'get_state' });
    assert.notEqual(after_branch.sessionFile, before.sessionFile);
    const header = JSON.parse(fs.readFileSync(after_branch.sessionFile, 'utf8').split('\n')[0]);
    assert.equal(header.parentSession, before.sessionFile);
    assert.equal(header.cwd, s.project);
    const branched = (await s.agent.data({ type: 'get_messages' })).messages;
    assert.equal(branched.length, 2); // the first prompt and its answer
    await s.agent.data({ type: 'switch_session', sessionPath: before.sessionFile });
    assert.ok((await s.agent.data({ type: 'get_messages' })).messages.length > 2);
    const r = await s.agent.call({ type: 'prompt', message: '/branch nosuchid' });
    assert.equal(r.success, false);
  });

  it('answers bad input with an error and goes on', async () => {
    const cases = [
      ['this is not json', /parse/i],
      ['[1,2]', /JSON object/],
      ['{"type":"no_such_request","id":"b1"}', /Unknown command type/],
      ['{"type":"prompt","id":"b2"}', /message/],
      ['{"type":"set_model","id":"b3","provider":"zandrel"}', /modelId/],
      ['{"type":"set_model","id":"b4","provider":"zandrel","modelId":"standin-pro"}', /needs a plan/],
      ['{"type":"set_thinking_level","id":"b5","level":"extreme"}', /thinking level/],
      ['{"type":"switch_session","id":"b6","sessionPath":"/nonexistent.jsonl"}', /no session file/],
      ['{"type":"prompt","id":"b7","message":"/permissions sometimes"}', /unknown permission mode/],
      ['{"type":"prompt","id":"b8","message":"/nosuch"}', /Unknown command/],
      ['{"type":"extension_ui_response","id":"nobody","value":"x"}', /no open dialog/],
    ];
    for (const [line, error] of cases) {
      const from = s.agent.records.length;
      s.agent.send(line);
      const r = await s.agent.wait((x) => x.type === 'response' && x.success === false, { from });
      assert.match(r.error, error, line);
    }
    assert.equal((await s.agent.call({ type: 'get_state' })).success, true);
  });
});

describe('queue, steering and stopping', () => {
  let s;
  before(() => { s = setup('auto'); });
  after(() => s.agent.close());

  it('queues follow-ups and steering while a run waits, and clears the queue', async () => {
    const from = s.agent.records.length;
    const done = s.agent.prompt('confirm before you go on');
    const dialog = await s.agent.dialog(from, 'confirm');
    const busy = await s.agent.call({ type: 'prompt', message: 'second' });
    assert.match(busy.error, /already processing/);
    assert.equal((await s.agent.call({ type: 'prompt', message: 'second', streamingBehavior: 'followUp' })).success, true);
    assert.equal((await s.agent.call({ type: 'steer', message: 'steer me' })).success, true);
    const queue = of_type(s.agent.records.slice(from), 'queue_update').at(-1);
    assert.deepEqual([queue.steering, queue.followUp], [['steer me'], ['second']]);
    const cleared = await s.agent.data({ type: 'clear_queue' });
    assert.deepEqual([cleared.steering, cleared.followUp], [['steer me'], ['second']]);
    assert.equal((await s.agent.call({ type: 'follow_up', message: 'third' })).success, true);
    s.agent.send({ type: 'extension_ui_response', id: dialog.id, confirmed: true });
    await done;
    await s.agent.wait((r) => r.type === 'message_start' && r.message.role === 'user' && r.message.content[0].text === 'third', { from });
    const settled = await s.agent.wait((r) => r.type === 'agent_settled', { from: s.agent.records.findIndex((r, k) => k >= from && r.type === 'message_start' && r.message.content?.[0]?.text === 'third') });
    assert.ok(settled);
    assert.match(text_of(s.agent.records.slice(from)), /Confirmed\./);
  });

  it('stops a running command on abort', async () => {
    const from = s.agent.records.length;
    const r = await s.agent.call({ type: 'prompt', message: 'run `sleep 30`' });
    assert.equal(r.success, true);
    await s.agent.wait((x) => x.type === 'tool_execution_start', { from });
    const started = Date.now();
    assert.equal((await s.agent.call({ type: 'abort' })).success, true);
    assert.ok(Date.now() - started < 5000);
    const run = s.agent.records.slice(from);
    assert.ok(of_type(run, 'agent_settled').length === 1); // settled before the abort's answer
    assert.equal(of_type(run, 'tool_execution_end')[0].isError, true);
    assert.equal((await s.agent.data({ type: 'get_state' })).isStreaming, false);
  });

  it('runs user shell commands with streamed output and stops them', async () => {
    const from = s.agent.records.length;
    s.agent.send({ type: 'bash', id: 'sh1', command: 'echo out; echo err >&2; exit 3', excludeFromContext: false });
    const r = await s.agent.wait((x) => x.type === 'response' && x.id === 'sh1', { from });
    assert.deepEqual(r.data, { output: 'out\nerr\n', exitCode: 3, cancelled: false, truncated: false });
    const deltas = s.agent.records.slice(from).filter((x) => x.type === 'bash_execution_update' && x.id === 'sh1');
    assert.equal(deltas.map((d) => d.delta).join(''), 'out\nerr\n');
    s.agent.send({ type: 'bash', id: 'sh2', command: 'sleep 30', excludeFromContext: true });
    await new Promise((res) => setTimeout(res, 200));
    assert.equal((await s.agent.call({ type: 'abort_bash' })).success, true);
    const stopped = await s.agent.wait((x) => x.type === 'response' && x.id === 'sh2', { from });
    assert.equal(stopped.data.cancelled, true);
    const history = (await s.agent.data({ type: 'get_messages' })).messages.filter((m) => m.role === 'bashExecution');
    assert.deepEqual(history.map((m) => [m.command, m.excludeFromContext === true]), [['echo out; echo err >&2; exit 3', false], ['sleep 30', true]]);
  });

  it('toggles plan mode, which refuses changing tools', async () => {
    const from = s.agent.records.length;
    await s.agent.data({ type: 'prompt', message: '/plan' });
    assert.equal(ui(s.agent.records.slice(from), 'setStatus', 'zandrel-plan')[0].statusText, 'on');
    const run = await s.agent.prompt('write blocked.txt: no');
    assert.equal(of_type(run, 'tool_execution_end')[0].isError, true);
    assert.equal(fs.existsSync(path.join(s.project, 'blocked.txt')), false);
    const off = s.agent.records.length;
    await s.agent.data({ type: 'prompt', message: '/plan' });
    assert.equal(ui(s.agent.records.slice(off), 'setStatus', 'zandrel-plan')[0].statusText, undefined);
  });

  it('asks even in auto mode for a destructive command, and changes mode on /permissions', async () => {
    const { meta, dialog, run } = await s.agent.with_permission('run `rm -rf ./nothing-to-delete`', { cancelled: true });
    assert.equal(meta.why, 'dangerous');
    assert.deepEqual(dialog.options, ['Allow once', 'Deny']); // never allowed for the whole session
    assert.equal(of_type(run, 'tool_execution_end')[0].isError, true);
    await s.agent.data({ type: 'prompt', message: '/permissions ask' });
    assert.equal((await s.agent.data({ type: 'get_state' })).permissionMode, 'ask');
  });

  it('shows the other dialogs and records of the protocol', async () => {
    const answers = [
      ['pick a colour', 'select', { value: 'Blue' }, /You picked Blue/],
      ['give me an input box', 'input', { value: 'Ada' }, /Hello, Ada/],
      ['open the editor', 'editor', { value: 'a\nb\nc' }, /3 lines/],
      ['confirm this', 'confirm', { confirmed: false }, /Not confirmed/],
    ];
    for (const [prompt, method, answer, expected] of answers) {
      const from = s.agent.records.length;
      const done = s.agent.prompt(prompt);
      const dialog = await s.agent.dialog(from, method);
      s.agent.send({ type: 'extension_ui_response', id: dialog.id, ...answer });
      assert.match(text_of(await done), expected, prompt);
    }
    const records = [
      ['notify me', (run) => ui(run, 'notify').map((r) => r.notifyType), ['info', 'warning', 'error']],
      ['show a widget', (run) => ui(run, 'setWidget').map((r) => r.widgetPlacement ?? 'above'), ['belowEditor', 'above']],
      ['put text in the composer', (run) => ui(run, 'set_editor_text').map((r) => typeof r.text), ['string']],
      ['start a background job', (run) => ui(run, 'setStatus', 'zandrel-background').map((r) => r.statusText), ['1 background job', undefined]],
      ['raise an extension error', (run) => of_type(run, 'extension_error').map((r) => r.event), ['tool_call']],
      ['retry until it gives up', (run) => of_type(run, 'auto_retry_end').map((r) => r.success), [false]],
      ['fail now', (run) => of_type(run, 'message_end').filter((r) => r.message.role === 'assistant').map((r) => r.message.stopReason), ['error']],
    ];
    for (const [prompt, pick, expected] of records) assert.deepEqual(pick(await s.agent.prompt(prompt)), expected, prompt);
  });

  it('exits when its input closes', async () => {
    assert.equal(await s.agent.close(), 0);
  });
});

describe('environment', () => {
  it('speaks the language of ZANDREL_LANG and publishes capabilities for the desktop', async () => {
    const s = setup('ask', { ZANDREL_LANG: 'de', ZANDREL_DESKTOP: '1' });
    const caps = await s.agent.wait((r) => r.statusKey === 'zandrel-capabilities');
    const parsed = JSON.parse(caps.statusText);
    assert.equal(parsed.shell, 'bash');
    assert.ok(parsed.tools.some((t) => t.name === 'bash'));
    const from = s.agent.records.length;
    s.agent.prompt('write x.txt: hallo');
    const dialog = await s.agent.dialog(from);
    assert.deepEqual(dialog.options, ['Einmal erlauben', 'Für diese Sitzung erlauben', 'Ablehnen']);
    await s.agent.close();
  });

  it('publishes no capabilities without ZANDREL_DESKTOP', async () => {
    const s = setup('ask');
    await s.agent.data({ type: 'get_state' });
    assert.equal(s.agent.records.filter((r) => r.statusKey === 'zandrel-capabilities').length, 0);
    await s.agent.close();
  });
});
