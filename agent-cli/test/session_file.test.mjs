// The session files as the desktop's session listing reads them, and the pure helpers behind them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { pathToFileURL } from 'node:url';
import { SRC, start_agent, temp_dir } from './helpers.mjs';

const load = (name) => import(pathToFileURL(path.join(SRC, name)).href);
const { session_folder_name } = await load('session_file.js');
const { unified_diff } = await load('diff.js');
const { choose_behaviour } = await load('behaviours.js');

// The listing's reading of a file: header on the first line, the last name, else the first user text.
function listed_title(file, project) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const header = JSON.parse(lines[0]);
  if (header.type !== 'session' || header.cwd !== project || typeof header.id !== 'string') return null;
  let name;
  let first;
  for (const line of lines.slice(1).filter(Boolean)) {
    const r = JSON.parse(line);
    if (r.type === 'session_info') name = typeof r.name === 'string' ? r.name : undefined;
    if (r.type === 'message' && first === undefined && r.message?.role === 'user') {
      const c = r.message.content;
      const text = typeof c === 'string' ? c : c.filter((p) => typeof p.text === 'string').map((p) => p.text).join(' ');
      if (text) first = text.replace(/^\[Cowork Mode[^\]]*\]\n\n/, '');
    }
  }
  return (name && name.trim()) ? name : first ?? null;
}

describe('session files', () => {
  it('are written where and as the listing reads them, with the right title', async () => {
    const project = temp_dir('standin-project-');
    const agent_dir = temp_dir('standin-agent-');
    const agent = start_agent({ project, agent_dir, mode: 'auto' });
    const { sessionFile } = (await agent.call({ type: 'get_state' })).data;
    assert.equal(path.dirname(sessionFile), path.join(agent_dir, 'sessions', session_folder_name(project)));
    assert.equal(path.extname(sessionFile), '.jsonl');
    assert.equal(fs.existsSync(sessionFile), false); // nothing is written before the first record
    const cowork = '[Cowork Mode — emphasize structured summaries, clear Markdown tables, and actionable briefs]\n\n';
    await agent.prompt(`${cowork}Summarise the week`);
    await agent.prompt('and one more thing');
    assert.equal(listed_title(sessionFile, project), 'Summarise the week');
    await agent.call({ type: 'set_session_name', name: 'Weekly notes' });
    assert.equal(listed_title(sessionFile, project), 'Weekly notes');
    // Every record after the header has an id and names the record before it.
    const records = fs.readFileSync(sessionFile, 'utf8').trim().split('\n').slice(1).map((l) => JSON.parse(l));
    records.forEach((r, k) => assert.equal(r.parentId, k === 0 ? null : records[k - 1].id));
    assert.equal(new Set(records.map((r) => r.id)).size, records.length);
    await agent.close();

    // A restarted agent resumes the file and keeps appending to it.
    const again = start_agent({ project, agent_dir, mode: 'auto' });
    await again.call({ type: 'switch_session', sessionPath: sessionFile });
    const renamed = (await again.call({ type: 'get_state' })).data;
    assert.deepEqual([renamed.sessionFile, renamed.sessionName], [sessionFile, 'Weekly notes']);
    await again.prompt('third');
    assert.equal((await again.call({ type: 'get_messages' })).data.messages.filter((m) => m.role === 'user').length, 3);
    await again.close();
  });

  it('name the session folder after the project text', () => {
    const cases = [
      ['/home/ada/app', '--home-ada-app--'],
      ['X:\\work\\app', '--X--work-app--'],
      ['//srv/share', '---srv-share--'],
      ['relative/dir', '--relative-dir--'],
      ['/with space/ü', '--with space-ü--'],
    ];
    for (const [project, folder] of cases) assert.equal(session_folder_name(project), folder, project);
  });
});

describe('diffs of tool steps', () => {
  it('mark changed lines with hunk heads and context', () => {
    const cases = [
      ['', 'new\n', ['@@ -0,0 +1,1 @@', '+new']],
      ['a\nb\nc\n', 'a\nB\nc\n', ['@@ -1,3 +1,3 @@', ' a', '-b', '+B', ' c']],
      ['a\nb\n', '', ['@@ -1,2 +0,0 @@', '-a', '-b']],
      ['1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n', '1\nX\n3\n4\n5\n6\n7\n8\n9\n10\nY\n12\n',
        ['@@ -1,5 +1,5 @@', ' 1', '-2', '+X', ' 3', ' 4', ' 5', '@@ -8,5 +8,5 @@', ' 8', ' 9', ' 10', '-11', '+Y', ' 12']],
    ];
    for (const [before, after, body] of cases) {
      assert.deepEqual(unified_diff(before, after, 'f').trimEnd().split('\n'), ['--- a/f', '+++ b/f', ...body]);
    }
    assert.equal(unified_diff('same\n', 'same\n', 'f'), '');
  });
});

describe('prompt words', () => {
  it('choose the behaviour and its details', () => {
    const exists = (p) => p === 'README.md';
    const cases = [
      ['read src/main.ts', { kind: 'read', path: 'src/main.ts' }],
      ["Read the project's README and summarise", { kind: 'read', path: 'README.md' }],
      ['write notes/todo.md: buy milk', { kind: 'write', path: 'notes/todo.md', content: 'buy milk\n' }],
      ['create `a b.txt`\n```\nx\ny\n```', { kind: 'write', path: 'a b.txt', content: 'x\ny\n' }],
      ['edit app.js: replace "var" with "let"', { kind: 'edit', path: 'app.js', edit: { oldText: 'var', newText: 'let' } }],
      ['run `npm test`', { kind: 'run', command: 'npm test' }],
      ['please run: ls -la', { kind: 'run', command: 'ls -la' }],
      ['open index.html in the browser', { kind: 'browser', path: 'index.html' }],
      ['keep a todo list', { kind: 'todos' }],
      ['list src', { kind: 'list', path: '.' }],
      ['list src/', { kind: 'list', path: 'src/' }],
      ['ask me two questions', { kind: 'questions' }],
      ['Plan an implementation spec', { kind: 'plan' }],
      ['I have a question about this', { kind: 'answer' }],
      ['[Cowork Mode — x]\n\nhello', { kind: 'answer' }],
      ['Stream 200 KB', { kind: 'stream', kb: 200 }],
      ['stream 8kb, then write out.txt', { kind: 'stream', kb: 8 }],
    ];
    for (const [prompt, expected] of cases) assert.deepEqual(choose_behaviour(prompt, exists), expected, prompt);
  });
});
