// Slash commands that the stand-in handles itself instead of answering as a prompt.
import { PERMISSION_MODES, compact } from './conversation.js';
import { notify, set_status } from './dialogs.js';
import { t } from './i18n.js';
import { bad } from './request_error.js';
import { append_record, branch_session } from './session_file.js';
import { usage_answer } from './account.js';

export const COMMANDS = [
  { name: 'plan', description: 'Toggle read-only plan mode', source: 'extension' },
  { name: 'permissions', description: 'Set the permission mode: ask, accept-edits or auto', source: 'extension' },
  { name: 'branch', description: 'Continue in a new session from an entry', source: 'extension' },
  { name: 'compact', description: 'Summarise the conversation to free context', source: 'extension' },
  { name: 'name', description: 'Name this conversation', source: 'extension' },
  { name: 'usage', description: 'Show the account usage', source: 'extension' },
  { name: 'help', description: 'List the commands', source: 'extension' },
];

// Names are one line: control characters and runs of white space become one space.
function collapse_name(text) {
  return [...text.replace(/[\x00-\x1f\x7f]/g, ' ').split(/\s+/).filter(Boolean).join(' ')].slice(0, 200).join('');
}

export function set_name(convo, raw) {
  const name = collapse_name(raw);
  if (!name) bad('the name cannot be empty');
  append_record(convo.session, { type: 'session_info', name });
  convo.emit({ type: 'session_info_changed', name });
  return name;
}

const idle = (convo, what) => {
  if (convo.run || convo.compaction) bad(`wait for the agent to finish before ${what}`);
};

const SLASH = {
  plan(convo) {
    convo.plan_on = !convo.plan_on;
    set_status(convo, 'zandrel-plan', convo.plan_on ? 'on' : undefined);
    notify(convo, t(convo.plan_on ? 'plan_on' : 'plan_off'));
    return { planMode: convo.plan_on };
  },
  permissions(convo, arg) {
    if (!PERMISSION_MODES.includes(arg)) bad(`unknown permission mode "${arg}" (ask, accept-edits or auto)`);
    convo.mode = arg;
    convo.allowed.clear();
    notify(convo, t('mode_set', { mode: arg }));
    return { permissionMode: arg };
  },
  branch(convo, arg) {
    idle(convo, 'branching');
    const entry = arg || convo.session.leaf_id;
    if (!entry) bad('there is nothing to branch from yet');
    try {
      convo.session = branch_session(convo.agent_dir, convo.session, entry);
    } catch (err) {
      bad(err.message);
    }
    convo.emit({ type: 'session_info_changed' });
    return { sessionFile: convo.session.path };
  },
  async compact(convo) {
    idle(convo, 'compacting');
    try {
      return await compact(convo, 'manual');
    } catch (err) {
      bad(err.message);
    }
  },
  name: (convo, arg) => ({ name: set_name(convo, arg) }),
  usage(convo) {
    const usage = usage_answer(convo.agent_dir);
    if (usage.error) notify(convo, usage.error.message, 'warning');
    else notify(convo, `${usage.plan.label}: ${Math.round((usage.limits.five_hour.used_micros / usage.limits.five_hour.limit_micros) * 100)}% of the 5-hour limit used.`);
    return {};
  },
  help(convo) {
    notify(convo, COMMANDS.map((c) => `/${c.name}: ${c.description}`).join('\n'));
    return {};
  },
};

// Handles "/name rest" and gives its answer data (or a promise of it). Unknown commands are refused.
export function run_slash(convo, text) {
  const m = /^\/(\S+)\s*([\s\S]*)$/.exec(text.trim());
  const [name, arg] = [m[1], m[2].trim()];
  if (!Object.hasOwn(SLASH, name)) bad(`Unknown command: /${name}. Try /help.`);
  return SLASH[name](convo, arg);
}
