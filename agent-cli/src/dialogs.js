// Requests to the page's dialogs, and the answers that come back for them.

export function ui_request(convo, fields) {
  const id = fields.id || `ui-${++convo.counters.dialog}`;
  convo.emit({ type: 'extension_ui_request', id, ...fields });
  return id;
}

export function set_status(convo, key, text) {
  const fields = { method: 'setStatus', statusKey: key };
  if (text !== undefined) fields.statusText = text;
  ui_request(convo, fields);
}

export function notify(convo, message, notifyType = 'info') {
  ui_request(convo, { method: 'notify', message, notifyType });
}

// Opens a dialog and waits for its answer; an abort of the run answers { cancelled: true }.
export function ask(convo, run, fields) {
  const id = `dlg-${++convo.counters.dialog}`;
  return new Promise((resolve) => {
    const done = (answer) => {
      convo.dialogs.delete(id);
      run?.on_abort.delete(cancel);
      resolve(answer);
    };
    const cancel = () => done({ cancelled: true });
    convo.dialogs.set(id, done);
    run?.on_abort.add(cancel);
    ui_request(convo, { id, ...fields });
  });
}

export function answer_dialog(convo, id, answer) {
  const done = convo.dialogs.get(id);
  if (!done) return false;
  done(answer);
  return true;
}
