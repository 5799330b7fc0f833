// The scripted answers: what the stand-in says and does for each kind of prompt.
import fs from 'node:fs';
import path from 'node:path';
import { choose_behaviour, strip_cowork } from './behaviours.js';
import { ask, notify, set_status, ui_request } from './dialogs.js';
import { add_agent_note } from './memory.js';

const short = (text, n = 60) => (text.length > n ? `${text.slice(0, n - 1)}…` : text);

function thinking(ctx, text) {
  return ctx.thinking ? [{ type: 'thinking', text }] : [];
}

function call(ctx, name, args) {
  return { type: 'toolCall', id: ctx.call_id(), name, arguments: args };
}

function markdown_answer(prompt, project) {
  const words = prompt.split(/\s+/).filter(Boolean).length;
  return [
    `Here is my answer to **"${short(prompt.replace(/\s+/g, ' '))}"**.`,
    '',
    '### Summary',
    '',
    `- Your message has ${words} words and ${prompt.length} characters.`,
    `- I am working in the project **${project}**.`,
    '- I am a stand-in agent, so this answer is scripted.',
    '',
    '| Item | Value |',
    '|---|---|',
    `| Words | ${words} |`,
    `| Project | ${project} |`,
    '',
    '```js',
    `console.log(${JSON.stringify(short(prompt, 40))});`,
    '```',
    '',
  ].join('\n');
}

// About `size` characters of the Markdown agents write: headings, prose with code and paths,
// lists, tables and code blocks, the same every time.
export function benchmark_markdown(size) {
  const sections = [];
  let length = 0;
  for (let i = 1; length < size; i += 1) {
    const section = [
      `## Step ${i}`,
      '',
      `The change in \`src/module_${i}.ts\` moves the parser out of the view; see docs/notes-${i}.md and ` +
        `https://example.com/issues/${i} for the **reasons**. It keeps *every* caller as it was, and the tests ` +
        'in the folder `tests/` cover the new paths as well as the old ones.',
      '',
      `- read the input of part ${i}`,
      '- check it against the rules, one line at a time',
      `- write the result to ./out/part-${i}.json`,
      `- preview it at http://localhost:5173/part-${i} or fetch https://example.com/releases/download/v${i}/tool.zip`,
      '',
      '| file | lines | state |',
      '|---|---|---|',
      `| src/module_${i}.ts | ${40 + (i % 17)} | changed |`,
      `| tests/module_${i}.test.ts | ${12 + (i % 5)} | new |`,
      '',
      '```ts',
      `export function part${i}(input: string): number {`,
      '  return input.split("\\n").length;',
      '}',
      '```',
      '',
      '',
    ].join('\n');
    sections.push(section);
    length += section.length;
  }
  return sections.join('').slice(0, size);
}

async function tool_step(ctx, name, args, intro, think) {
  const step = call(ctx, name, args);
  await ctx.say([...thinking(ctx, think), { type: 'text', text: intro }, step]);
  return ctx.tool(step);
}

const SCRIPTS = {
  async answer(ctx, prompt) {
    await ctx.say([
      ...thinking(ctx, `The user wrote ${prompt.length} characters. I will answer with a short Markdown summary.`),
      { type: 'text', text: markdown_answer(prompt, path.basename(ctx.convo.cwd)) },
    ]);
  },

  async slow(ctx, prompt) {
    const paragraph = 'This is a long answer that streams slowly, so that there is time to steer, queue or stop it. ';
    const saved = ctx.delay;
    ctx.delay = Math.max(saved * 4, saved);
    await ctx.say([...thinking(ctx, 'A long answer was asked for.'), { type: 'text', text: paragraph.repeat(12) + '\n\nDone.' }]);
    ctx.delay = saved;
    void prompt;
  },

  // A benchmark: b.kb KB of Markdown in deltas of a few words, with no pause between them.
  async stream(ctx, _prompt, b) {
    await ctx.say([{ type: 'text', text: benchmark_markdown(b.kb * 1024) }], { no_pause: true });
  },

  async read(ctx, _prompt, b) {
    const r = await tool_step(ctx, 'read', { path: b.path }, `Let me read \`${b.path}\`.`, `I need the contents of ${b.path}.`);
    const lines = r.text.split('\n').length;
    await ctx.say([{ type: 'text', text: r.is_error ? `I could not read it: ${r.text}` : `\`${b.path}\` has ${lines} lines. Its first line is:\n\n> ${short(r.text.split('\n')[0] || '(empty)', 120)}` }]);
  },

  async list(ctx, _prompt, b) {
    const r = await tool_step(ctx, 'ls', { path: b.path }, `Listing \`${b.path}\`.`, 'I will look at the folder first.');
    const count = r.is_error ? 0 : r.text.split('\n').length;
    await ctx.say([{ type: 'text', text: r.is_error ? `I could not list it: ${r.text}` : `The folder holds ${count} entries.` }]);
  },

  async write(ctx, _prompt, b) {
    const r = await tool_step(ctx, 'write', { path: b.path, content: b.content }, `I will write \`${b.path}\`.`, `Writing ${b.path}.`);
    await ctx.say([{ type: 'text', text: r.is_error ? `The file was not written: ${r.text}` : `Done: \`${b.path}\` is written.` }]);
  },

  async edit(ctx, _prompt, b) {
    const edits = [b.edit || { oldText: '', newText: 'Edited by the stand-in agent.\n' }];
    const r = await tool_step(ctx, 'edit', { path: b.path, edits }, `I will edit \`${b.path}\`.`, `Editing ${b.path}.`);
    await ctx.say([{ type: 'text', text: r.is_error ? `The edit did not happen: ${r.text}` : `Done: \`${b.path}\` is changed.` }]);
  },

  async run(ctx, _prompt, b) {
    const r = await tool_step(ctx, 'bash', { command: b.command }, `Running \`${b.command}\`.`, 'I will run the command in the project folder.');
    const exit = r.details ? r.details.exitCode : undefined;
    await ctx.say([{ type: 'text', text: r.denied ? 'The command did not run.' : `The command finished${exit !== undefined ? ` with exit code ${exit}` : ''}.` }]);
  },

  async browser(ctx, _prompt, b) {
    const args = b.url ? { url: b.url } : { path: b.path };
    const r = await tool_step(ctx, 'browser_open', args, 'Opening it in the browser.', 'The user wants to see the page.');
    await ctx.say([{ type: 'text', text: r.is_error ? r.text : 'It is open in the in-app browser.' }]);
  },

  async question(ctx) {
    await ask_questions(ctx, [{
      header: 'Language', question: 'Which language should the example use?',
      options: [{ label: 'TypeScript', description: 'Typed JavaScript' }, { label: 'Python' }, { label: 'Go' }],
    }]);
  },

  async questions(ctx) {
    await ask_questions(ctx, [
      { header: 'Scope', question: 'How much should change?', options: [{ label: 'Small fix' }, { label: 'Refactor' }] },
      { header: 'Tests', question: 'Which tests should run?', options: [{ label: 'Unit' }, { label: 'End to end' }], multiple: true },
    ]);
  },

  async plan(ctx) {
    const todos = [
      { content: 'Read the code that is involved', status: 'pending', priority: 'high' },
      { content: 'Make the change', status: 'pending', priority: 'medium' },
      { content: 'Run the tests', status: 'pending', priority: 'low' },
    ];
    await ctx.say([
      ...thinking(ctx, 'A plan first: what to read, what to change, how to check it.'),
      { type: 'text', text: '## Plan\n\n1. Read the code that is involved.\n2. Make the change.\n3. Run the tests.\n' },
    ]);
    await todo_step(ctx, todos, 'I keep the steps as to-dos.');
    await ctx.say([{ type: 'text', text: 'The plan is ready. Tell me to start when you are happy with it.' }]);
  },

  async todos(ctx) {
    const todos = ['Collect the facts', 'Write the summary', 'Check the result'].map((content) => ({ content, status: 'pending', priority: 'medium' }));
    await todo_step(ctx, todos, 'Here is my to-do list.');
    for (let k = 0; k < todos.length; k++) {
      todos[k] = { ...todos[k], status: 'in_progress' };
      await todo_step(ctx, todos, `Working on: ${todos[k].content}.`);
      todos[k] = { ...todos[k], status: 'completed' };
    }
    await todo_step(ctx, todos, 'All done.');
    await ctx.say([{ type: 'text', text: 'Every to-do is completed.' }]);
  },

  async compact(ctx, prompt) {
    await SCRIPTS.answer(ctx, prompt);
    await ctx.compact('threshold');
  },

  async remember(ctx, _prompt, b) {
    await ctx.say([{ type: 'text', text: 'Noted.' }]);
    // The end-of-task memory review: marked in the session, then a turn with the memory tool.
    const entry = { type: 'custom_message', customType: 'zandrel-memory-review', content: '', display: false };
    ctx.convo.emit({ type: 'entry_appended', entry });
    ctx.record_message({ role: 'custom', customType: 'zandrel-memory-review', content: '', display: false, timestamp: Date.now() });
    const step = call(ctx, 'memory', { action: 'add', text: b.note || 'The user asked me to remember this conversation.' });
    await ctx.say([{ type: 'text', text: 'Reviewing what to keep.' }, step]);
    await ctx.tool(step);
    await ctx.say([{ type: 'text', text: 'Memory updated.' }]);
  },

  async confirm(ctx) {
    const answer = await ctx.ask({ method: 'confirm', title: 'Go ahead?', message: 'The stand-in asks you to confirm.' });
    await ctx.say([{ type: 'text', text: answer.cancelled ? 'You dismissed the question.' : answer.confirmed ? 'Confirmed.' : 'Not confirmed.' }]);
  },

  async select(ctx) {
    const answer = await ctx.ask({ method: 'select', title: 'Pick a colour', options: ['Red', 'Green', 'Blue'], timeout: 60000 });
    await ctx.say([{ type: 'text', text: answer.cancelled ? 'No colour picked.' : `You picked ${answer.value}.` }]);
  },

  async input(ctx) {
    const answer = await ctx.ask({ method: 'input', title: 'Your name?', placeholder: 'Name' });
    await ctx.say([{ type: 'text', text: answer.cancelled ? 'No name given.' : `Hello, ${answer.value}.` }]);
  },

  async editor(ctx) {
    const answer = await ctx.ask({ method: 'editor', title: 'Edit the text', prefill: 'Line one\nLine two\n' });
    await ctx.say([{ type: 'text', text: answer.cancelled ? 'Nothing was edited.' : `You wrote ${String(answer.value).split('\n').length} lines.` }]);
  },

  async notify(ctx) {
    notify(ctx.convo, 'Information from the stand-in.', 'info');
    notify(ctx.convo, 'A warning from the stand-in.', 'warning');
    notify(ctx.convo, 'An error notice from the stand-in.', 'error');
    await ctx.say([{ type: 'text', text: 'Three notices were sent.' }]);
  },

  async widget(ctx) {
    ui_request(ctx.convo, { method: 'setWidget', widgetKey: 'standin', widgetLines: ['Stand-in widget', 'second line'], widgetPlacement: 'belowEditor' });
    ui_request(ctx.convo, { method: 'setWidget', widgetKey: 'standin-top', widgetLines: ['Above the composer'] });
    await ctx.say([{ type: 'text', text: 'Two widgets are shown.' }]);
  },

  async background(ctx) {
    set_status(ctx.convo, 'zandrel-background', '1 background job');
    await ctx.say([{ type: 'text', text: 'A background job runs for a moment.' }]);
    await ctx.pause(ctx.delay * 10);
    set_status(ctx.convo, 'zandrel-background', undefined);
  },

  async composer(ctx) {
    ui_request(ctx.convo, { method: 'set_editor_text', text: 'Text that the stand-in put into the composer.' });
    await ctx.say([{ type: 'text', text: 'I put a text into the composer.' }]);
  },

  async extension_error(ctx) {
    ctx.convo.emit({ type: 'extension_error', extensionPath: 'standin', event: 'tool_call', error: 'the stand-in extension failed' });
    await ctx.say([{ type: 'text', text: 'An extension reported an error.' }]);
  },

  async retry(ctx) {
    ctx.convo.emit({ type: 'auto_retry_start', attempt: 1, maxAttempts: 3, delayMs: 0, errorMessage: 'overloaded' });
    ctx.convo.emit({ type: 'auto_retry_end', success: false, attempt: 3, finalError: 'The provider stayed overloaded.' });
    await ctx.say([{ type: 'text', text: '' }], { stop_reason: 'error', error_message: 'The provider stayed overloaded.' });
  },

  async fail(ctx) {
    await ctx.say([{ type: 'text', text: 'Starting…' }], { stop_reason: 'error', error_message: 'The stand-in failed on purpose.' });
  },
};

async function todo_step(ctx, todos, intro) {
  await tool_step(ctx, 'todowrite', { todos: todos.map((x) => ({ ...x })) }, intro, 'Updating the to-do list.');
}

function todowrite_tool(convo, _run, step) {
  const todos = step.arguments.todos;
  convo.todos = todos;
  set_status(convo, 'zandrel-todos', JSON.stringify({ todos }));
  const done = todos.filter((x) => x.status === 'completed').length;
  return { text: `${done}/${todos.length} to-dos done`, is_error: false };
}

function browser_open_tool(convo, _run, step) {
  const { url, path: given } = step.arguments;
  if (url) return { text: `Opened ${url}`, is_error: false, details: { kind: 'browser_open', url } };
  const absolute = path.resolve(convo.cwd, given);
  if (!fs.existsSync(absolute)) return { text: `No such page: ${given}`, is_error: true };
  return { text: `Opened ${given}`, is_error: false, details: { kind: 'browser_open', path: absolute } };
}

function memory_tool(convo, _run, step) {
  const result = add_agent_note(convo.agent_dir, convo.cwd, step.arguments.text);
  return result.ok ? { text: 'Saved to workspace memory.', is_error: false } : { text: `Not saved: ${result.error}`, is_error: true };
}

function question_tool(convo, run, step) {
  return (async () => {
    const questions = step.arguments.questions;
    const answers = [];
    for (const [k, q] of questions.entries()) {
      set_status(convo, 'zandrel-question', JSON.stringify({
        toolCallId: step.id, index: k + 1, total: questions.length, header: q.header, question: q.question,
        options: q.options, multiple: !!q.multiple, custom: true,
      }));
      const answer = await ask(convo, run, { method: 'select', title: q.question, options: q.options.map((o) => o.label) });
      if (answer.cancelled) return { text: 'The user dismissed the question.', is_error: false };
      answers.push(`${q.header}: ${read_choice(answer.value)}`);
    }
    return { text: answers.join('\n'), is_error: false };
  })();
}

// A question answer is the JSON text {selected, custom}, or a plain option label.
function read_choice(value) {
  try {
    const parsed = JSON.parse(value);
    if (parsed && Array.isArray(parsed.selected)) {
      return [...parsed.selected, ...(parsed.custom ? [parsed.custom] : [])].join(', ') || '(nothing)';
    }
  } catch { /* a plain label */ }
  return String(value);
}

async function ask_questions(ctx, questions) {
  const r = await tool_step(ctx, 'question', { questions }, 'I have a question first.', 'I need a decision from the user.');
  await ctx.say([{ type: 'text', text: `Thanks. You answered:\n\n${r.text}` }]);
}

// Tools of the scripts that the conversation's tool runner does not know itself.
export const SCRIPT_TOOLS = {
  todowrite: todowrite_tool, browser_open: browser_open_tool, memory: memory_tool, question: question_tool,
};

export async function play_behaviour(ctx, raw) {
  const prompt = strip_cowork(raw);
  const exists = (p) => {
    try { return fs.statSync(path.resolve(ctx.convo.cwd, p)).isFile(); } catch { return false; }
  };
  const behaviour = choose_behaviour(prompt, exists);
  await SCRIPTS[behaviour.kind](ctx, prompt, behaviour);
}
