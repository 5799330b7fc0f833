// Sign-in, usage and sign-out. The sign-in is recorded in <agent folder>/auth.json.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { login_delay_ms } from './env.js';
import { t } from './i18n.js';
import { read_json_file, write_atomically } from './fsutil.js';
import { write_record } from './lines.js';

const auth_file = (agent_dir) => path.join(agent_dir, 'auth.json');

export function signed_in_account(agent_dir) {
  try {
    const auth = read_json_file(auth_file(agent_dir));
    return auth && typeof auth.token === 'string' ? auth : null;
  } catch {
    return null;
  }
}

function user_code() {
  const letters = 'BCDFGHJKLMNPQRSTVWXZ';
  const pick = (n) => Array.from(crypto.randomBytes(n), (b) => letters[b % letters.length]).join('');
  return `${pick(4)}-${pick(4)}`;
}

// Prints the code record, waits, then records the sign-in and prints done. Closing standard input
// first cancels it. ZANDREL_STANDIN_LOGIN=refuse makes the sign-in fail (for tests of that path).
export function run_login(agent_dir, stdin, env = process.env) {
  return new Promise((resolve) => {
    const code = user_code();
    const base = (env.ZANDREL_WEB_URL || 'https://zandrel.example').replace(/\/+$/, '');
    write_record({ event: 'code', user_code: code, url: `${base}/device?code=${encodeURIComponent(code)}` });
    let settled = false;
    const finish = (record, exit_code) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      write_record(record);
      resolve(exit_code);
    };
    const timer = setTimeout(() => {
      if (env.ZANDREL_STANDIN_LOGIN === 'refuse') {
        finish({ event: 'error', reason: 'denied', message: t('login_denied') }, 1);
        return;
      }
      try {
        write_atomically(auth_file(agent_dir), JSON.stringify({
          token: crypto.randomBytes(24).toString('hex'), account: 'standin@zandrel.example', signedInAt: Date.now(),
        }, null, 2) + '\n', 0o600);
      } catch (err) {
        finish({ event: 'error', reason: 'storage', message: err.message }, 1);
        return;
      }
      finish({ event: 'done', account: 'standin@zandrel.example' }, 0);
    }, login_delay_ms(env));
    stdin.on('end', () => finish({ event: 'error', reason: 'cancelled', message: t('login_cancelled') }, 1));
    stdin.on('error', () => finish({ event: 'error', reason: 'cancelled', message: t('login_cancelled') }, 1));
    stdin.resume();
  });
}

const FIVE_HOURS = 5 * 3600;
const WEEK = 7 * 24 * 3600;

export function usage_answer(agent_dir, now = Date.now()) {
  const auth = signed_in_account(agent_dir);
  if (!auth) return { error: { code: 'not_signed_in', message: t('not_signed_in') } };
  const since = Math.max(0, Math.floor((now - (auth.signedInAt || now)) / 1000));
  const period_end = new Date((auth.signedInAt || now) + 30 * 24 * 3600 * 1000);
  while (period_end.getTime() < now) period_end.setUTCDate(period_end.getUTCDate() + 30);
  return {
    plan: { label: 'Stand-in Pro', status: 'active', period_end: period_end.toISOString().slice(0, 10), cancels_at_period_end: false },
    account_status: 'active',
    limits: {
      five_hour: { used_micros: 1_250_000, limit_micros: 5_000_000, resets_in_seconds: FIVE_HOURS - (since % FIVE_HOURS) },
      weekly: { used_micros: 8_000_000, limit_micros: 20_000_000, resets_in_seconds: WEEK - (since % WEEK) },
    },
  };
}

export function run_logout(agent_dir) {
  fs.rmSync(auth_file(agent_dir), { force: true });
  return { ok: true, message: t('signed_out') };
}
