import type { ComponentChildren } from "preact";
import * as I from "../../appearance/icons";
import { FileBadge } from "../../appearance/FileBadge";
import { useI18n } from "../../i18n/I18nProvider";
import { COWORK_STARTERS } from "../../shared/lists";
import { CLASS_FAMILIES } from "./catalogue";

// Sample screens for reviewing the style sheet; they draw with the sheet's classes only.

function WinControls() {
  const { t } = useI18n();
  return (
    <div class="win-controls">
      <button class="win-btn" aria-label={t("window.minimize")}><I.MinimizeIcon size={14} /></button>
      <button class="win-btn" aria-label={t("window.maximize")}><I.MaximizeIcon size={13} /></button>
      <button class="win-btn win-btn-close" aria-label={t("window.close")}><I.CloseIcon size={14} /></button>
    </div>
  );
}

export function StartScene() {
  const { t } = useI18n();
  return (
    <div class="frameless-screen">
      <div class="frameless-bar drag-region"><WinControls /></div>
      <div class="center">
        <div class="card signin">
          <div class="signin-brand brand"><I.BrandMark /> Zandrel</div>
          <h1>{t("signin.title")}</h1>
          <p class="signin-intro">{t("signin.intro")}</p>
          <div class="fine">{t("signin.checkCode")}</div>
          <code>QXRT-7KWM</code>
          <div class="note note-info"><span class="note-icon"><I.GlobeIcon /></span>{t("signin.waiting")}</div>
          <div class="row">
            <button class="btn btn-primary btn-block">{t("signin.button")}</button>
          </div>
          <div class="row">
            <button class="btn btn-quiet">{t("signin.openAgain")}</button>
            <button class="btn">{t("signin.cancel")}</button>
          </div>
        </div>
      </div>
    </div>
  );
}

function Sidebar() {
  const { t } = useI18n();
  return (
    <aside class="sidebar">
      <div class="sidebar-top">
        <div class="sidebar-nav-controls drag-region">
          <button class="icon-btn" aria-label={t("sidebar.toggle")}><I.SidebarIcon /></button>
          <button class="icon-btn" aria-label={t("sidebar.back")}><I.ArrowLeftIcon /></button>
          <button class="icon-btn" disabled aria-label={t("sidebar.forward")}><I.ArrowRightIcon /></button>
        </div>
        <div class="mode-switch">
          <button class="active"><I.CodeWindowIcon size={14} />{t("sidebar.coding")}</button>
          <button><I.CoworkIcon size={14} />{t("sidebar.cowork")}</button>
        </div>
        <div class="sidebar-actions">
          <button class="nav-item"><I.NewTaskIcon />{t("sidebar.newTask")}</button>
          <button class="nav-item"><I.ProjectsIcon />{t("sidebar.projects")} <span class="beta-tag">{t("sidebar.beta")}</span></button>
          <button class="nav-item"><I.SearchIcon />{t("sidebar.search")}<kbd class="nav-kbd">Ctrl+K</kbd></button>
        </div>
        <div class="sidebar-modules">
          <button class="nav-item active"><I.MemoryIcon />{t("sidebar.memory")}</button>
          <button class="nav-item"><I.SitesIcon />{t("sidebar.sites")}</button>
          <button class="nav-item"><I.AutomationsIcon />{t("sidebar.automations")}</button>
          <button class="nav-item"><I.ExtensionsIcon />{t("sidebar.extensions")}</button>
        </div>
      </div>
      <div class="sidebar-scroll">
        <div class="side-section">
          <div class="side-section-head"><span class="side-title">{t("sidebar.folders")}</span><button class="icon-btn icon-btn-xs"><I.PlusIcon size={14} /></button></div>
          <div class="folder-list">
            <div class="folder-group">
              <div class="folder-row current">
                <button class="folder-btn"><span class="folder-icon folder-icon-accent"><I.FolderOpenIcon /></span><span class="folder-name">zandrel-app</span></button>
                <button class="icon-btn icon-btn-xs folder-add"><I.PlusIcon size={14} /></button>
              </div>
              <div class="folder-sessions-wrap open">
                <div class="folder-sessions-inner">
                  <div class="sessions">
                    <div class="session"><div class="session-item current"><span class="session-dot" /><span class="session-title">Fix the flaky upload test</span></div></div>
                    <div class="session"><div class="session-item level-1 is-branch"><span class="session-branch-glyph"><I.BranchIcon size={12} /></span><span class="session-title">Try a retry loop</span></div></div>
                    <div class="session"><div class="session-item"><span class="session-dot session-dot-waiting" /><span class="session-title">Review the settings page</span><span class="session-grip"><I.GripIcon size={12} /></span></div></div>
                    <div class="session"><div class="session-item"><button class="session-twist rotated"><I.ChevronRightIcon size={12} /></button><span class="session-title">{t("sessions.untitled")}</span><span class="session-count">3</span></div></div>
                  </div>
                </div>
              </div>
            </div>
            <div class="folder-line" />
            <div class="folder-row"><button class="folder-btn"><span class="folder-icon"><I.FolderIcon /></span><span class="folder-name">notes</span></button></div>
          </div>
        </div>
        <div class="side-section side-section-spaced">
          <div class="side-section-head"><button class="side-title-btn">{t("sidebar.archived", { count: 2 })}</button></div>
          <div class="side-empty">{t("workspace.noSessions")}</div>
        </div>
      </div>
      <div class="sidebar-footer">
        <span class="brand"><I.BrandMark /> Zandrel</span>
        <div class="sidebar-footer-actions">
          <span class="badge badge-plan"><I.GaugeIcon size={13} />{t("topbar.limitLeft", { pct: 62 })}</span>
          <button class="icon-btn" aria-label={t("settings.title")}><I.SettingsIcon /></button>
        </div>
      </div>
    </aside>
  );
}

function Topbar(props: { title: string }) {
  const { t } = useI18n();
  return (
    <header class="topbar drag-region">
      <div class="topbar-left">
        <div class="topbar-title-group"><span class="topbar-title">{props.title}</span><span class="mode-pill">coding</span><span class="mode-badge-subtle">main</span></div>
      </div>
      <div class="topbar-right">
        <button class="plan-chip"><I.CompassIcon size={13} />{t("topbar.planOn")}</button>
        <span class="topbar-divider" />
        <span class="badge badge-warn"><I.WarningIcon size={13} />{t("topbar.limitLeft", { pct: 0 })}</span>
        <div class="topbar-panel-icons">
          <button class="icon-btn active-accent" aria-label={t("review.title")}><I.PanelRightIcon /></button>
          <button class="icon-btn" aria-label={t("chat.more")}><I.MoreIcon /></button>
        </div>
      </div>
    </header>
  );
}

function Diff() {
  return (
    <table class="diff-code">
      <tbody>
        <tr class="diff-row diff-row-hunk"><td class="diff-ln" /><td class="diff-ln" /><td class="diff-line diff-hunk">@@ -12,4 +12,5 @@</td></tr>
        <tr class="diff-row"><td class="diff-ln">12</td><td class="diff-ln">12</td><td class="diff-line">{"  const tries = 3;"}</td></tr>
        <tr class="diff-row diff-row-del"><td class="diff-ln">13</td><td class="diff-ln" /><td class="diff-line">{"  await upload(file);"}</td></tr>
        <tr class="diff-row diff-row-add"><td class="diff-ln" /><td class="diff-ln">13</td><td class="diff-line">{"  await retry(() => upload(file), tries);"}</td></tr>
        <tr class="diff-row diff-row-add"><td class="diff-ln" /><td class="diff-ln">14</td><td class="diff-line">{"  log.info(\"uploaded\");"}</td></tr>
      </tbody>
    </table>
  );
}

function Conversation() {
  const { t } = useI18n();
  return (
    <div class="messages">
      <div class="messages-inner">
        <div class="msg msg-user">
          <div class="user-bubble-wrap">
            <div class="user-images"><button class="user-image-btn"><span class="user-image" style={{ display: "block", width: "96px", height: "64px", background: "var(--accent-soft)" }} /></button></div>
            <div class="user-text">The upload test fails about one run in ten. Can you find out why and fix it?</div>
          </div>
        </div>
        <div class="msg msg-assistant">
          <div class="timeline">
            <button class="timeline-toggle"><span class="timeline-chevron-box rotated"><I.ChevronRightIcon size={12} /></span>{t("timeline.ranTools", { count: 3 })}</button>
            <div class="timeline-rail">
              <div class="timeline-thought-row"><I.DotsGridIcon size={14} /><span class="timeline-thought-label">{t("timeline.thought")}</span><span class="timeline-thought-preview">The test awaits the upload without a retry…</span></div>
              <div class="timeline-step"><button class="timeline-step-row"><span class="timeline-step-icon"><I.FileIcon /></span><span class="timeline-step-line"><span class="timeline-tool-action">{t("timeline.readFile")}</span> <span class="timeline-file-pill">src/upload.test.ts</span></span><span class="step-ok"><I.CheckIcon size={14} /></span></button></div>
              <div class="timeline-step"><div class="timeline-step-row timeline-step-static"><span class="timeline-step-icon"><I.TerminalIcon /></span><span class="timeline-step-line">npm test -- upload</span><span class="step-spinner" /></div></div>
            </div>
            <div class="tool">
              <div class="tool-head-row">
                <span class="tool-icon-box"><I.DocumentIcon size={14} /></span>
                <div class="tool-title-line"><span class="tool-name">{t("timeline.editFile")}</span><span class="tool-summary">src/upload.ts</span><span class="diff-stats"><span class="diff-stat-add">+2</span><span class="diff-stat-del">-1</span></span></div>
                <div class="tool-head-actions"><span class="tool-status tool-status-done"><I.CheckCircleIcon size={13} /></span><button class="tool-review-btn">{t("tool.review")}</button></div>
              </div>
              <div class="tool-diff"><Diff /></div>
            </div>
            <div class="md timeline-text">
              <p>The upload races the <span class="code">close()</span> call. I wrapped it in a retry and the test now passes 50 runs in a row. See <span class="md-file-link" role="button" tabIndex={0}>src/upload.ts</span>.</p>
              <div class="table-wrap"><table><thead><tr><th>Run</th><th>Before</th><th>After</th></tr></thead><tbody><tr><td>50×</td><td>5 failed</td><td>0 failed</td></tr></tbody></table></div>
              <div class="code-block"><div class="code-block-head"><span class="code-block-lang">ts</span><button class="code-copy-btn"><I.CopyIcon size={13} />{t("chat.copy")}</button></div><pre>{"await retry(() => upload(file), 3);"}</pre></div>
            </div>
          </div>
          <div class="msg-actions">
            <button class="msg-action-btn" aria-label={t("chat.copy")}><I.CopyIcon size={14} /></button>
            <button class="msg-action-btn active" aria-label={t("chat.thumbsUp")}><I.ThumbsUpIcon size={14} /></button>
            <button class="msg-action-btn" aria-label={t("chat.thumbsDown")}><I.ThumbsDownIcon size={14} /></button>
            <button class="msg-action-btn" aria-label={t("chat.reuse")}><I.ReuseIcon size={14} /></button>
          </div>
        </div>
        <div class="compaction-divider compaction-done"><span class="compaction-line" /><span class="compaction-pill"><span class="compaction-icon"><I.CompressIcon size={13} /></span><span class="compaction-label">{t("chat.compactionDone")}</span><span class="compaction-detail">{t("chat.compactionTokens", { before: "182k", after: "24k" })}</span></span><span class="compaction-line" /></div>
        <div class="msg msg-shell">
          <div class="terminal">
            <div class="terminal-head"><span class="terminal-shell">bash</span><span class="terminal-tag">{t("terminal.ownCommand")}</span><span class="terminal-state">{t("terminal.exit", { code: 0 })}</span></div>
            <pre class="terminal-body"><span class="terminal-prompt">$ </span><span class="terminal-command">git status --short</span>{"\n M src/upload.ts"}</pre>
          </div>
        </div>
        <div class="question-stack">
          <div class="question-card question-card-warn">
            <div class="question-head"><span class="question-icon"><I.ShieldIcon /></span><span class="question-text">{t("permission.why.command")}</span><span class="question-progress">{t("question.progress", { index: 1, total: 2 })}</span></div>
            <div class="question-call">npm publish --dry-run</div>
            <div class="question-form">
              <div class="question-options">
                <button class="question-option question-option-on"><span class="question-check"><I.CheckIcon size={12} /></span><span class="question-option-text"><span class="question-option-label">{t("permission.allowOnce")}</span><span class="question-option-desc">{t("permission.target")}</span></span></button>
                <button class="question-option"><span class="question-check" /><span class="question-option-text"><span class="question-option-label">{t("permission.allowSession")}</span></span></button>
              </div>
              <div class="question-actions"><button class="btn">{t("permission.deny")}</button><button class="btn btn-primary">{t("question.confirm")}</button></div>
            </div>
          </div>
        </div>
        <div class="working"><span class="working-dot" />{t("timeline.thinkingLive")}</div>
      </div>
    </div>
  );
}

function Composer() {
  const { t } = useI18n();
  return (
    <>
      <div class="todo-panel open">
        <button class="todo-panel-head"><span class="todo-panel-icon"><I.ListIcon size={14} /></span><span class="todo-panel-title">{t("todo.title")}</span><span class="todo-panel-progress">{t("todo.progress", { done: 1, total: 3 })}</span><span class="todo-panel-chevron"><I.ChevronDownIcon size={14} /></span></button>
        <div class="todo-panel-body">
          <ul class="todo-list">
            <li class="todo-row todo-row-completed"><span class="todo-mark todo-mark-done"><I.CheckIcon size={10} /></span><span class="todo-content">Reproduce the failure</span></li>
            <li class="todo-row todo-row-in_progress"><span class="todo-mark todo-mark-active" /><span class="todo-content">Add a retry around the upload</span></li>
            <li class="todo-row todo-row-cancelled"><span class="todo-mark todo-mark-cancelled" /><span class="todo-content">Rewrite the mock server</span></li>
          </ul>
        </div>
      </div>
      <div class="composer-wrap">
        <div class="composer">
          <div class="composer-queue"><div class="composer-queue-row queued"><span class="composer-queue-arrow"><I.QueueArrowIcon size={13} /></span><span class="composer-queue-text">Also run the linter</span><div class="composer-queue-actions"><button class="icon-btn icon-btn-xs composer-queue-steer"><I.SteerIcon size={13} /></button><button class="icon-btn icon-btn-xs composer-queue-del"><I.TrashIcon size={13} /></button></div></div></div>
          <div class="composer-attachments">
            <div class="att-chip"><FileBadge extension="md" size={28} /><div class="att-chip-meta"><span class="att-chip-name">NOTES.md</span><span class="att-chip-sub">2 KB</span></div><button class="att-chip-close" aria-label={t("chat.removeAttachment")}><I.CloseIcon size={12} /></button></div>
            <div class="att-chip"><FileBadge extension="tsx" size={28} /><div class="att-chip-meta"><span class="att-chip-name">Upload.tsx</span><span class="att-chip-sub">6 KB</span></div><button class="att-chip-close"><I.CloseIcon size={12} /></button></div>
          </div>
          <textarea placeholder={t("chat.placeholder")} rows={2} />
          <div class="composer-bar">
            <div class="composer-left">
              <button class="icon-btn composer-plus-btn" aria-label={t("chat.uploadFiles")}><I.PlusIcon /></button>
              <div class="composer-model-wrap"><button class="composer-trigger"><span class="composer-model-name">Zandrel Large</span><span class="composer-model-effort">· {t("thinking.high")}</span><span class="composer-trigger-caret"><I.ChevronDownIcon size={12} /></span></button></div>
              <div class="composer-select-wrap"><button class="composer-select"><span class="composer-select-icon"><I.HandIcon size={13} /></span>{t("perm.askTitle")}<span class="composer-select-caret"><I.ChevronDownIcon size={12} /></span></button></div>
            </div>
            <div class="composer-right"><button class="stop-btn" aria-label={t("chat.stop")}><I.StopIcon size={14} /></button><button class="send-btn" aria-label={t("chat.send")}><I.ArrowUpIcon /></button></div>
          </div>
        </div>
        <div class="composer-meta">
          <div class="composer-meta-left"><span class="meta-tag"><I.MonitorIcon size={13} />{t("composer.local")}</span><span class="meta-branch"><I.BranchIcon size={13} />main</span><button class="meta-link">{t("chat.queued", { count: 1 })}</button></div>
          <button class="meta-context"><span class="meta-context-bar"><span class="meta-context-fill" style={{ width: "42%" }} /></span>42%</button>
          <span class="meta-usage meta-usage-warn">{t("usage.usedPct", { pct: 91 })}</span>
        </div>
      </div>
    </>
  );
}

function Shell(props: { classes: string; children?: ComponentChildren; main?: ComponentChildren }) {
  return (
    <div class="workspace-shell">
      <div class="workspace-titlebar drag-region"><WinControls /></div>
      <div class={props.classes}>
        {!props.classes.includes("sidebar-collapsed") && <Sidebar />}
        <main class="main">{props.main}</main>
        {props.children}
      </div>
    </div>
  );
}

export function WorkspaceScene() {
  return (
    <Shell
      classes="workspace"
      main={
        <>
          <Topbar title="Fix the flaky upload test" />
          <Conversation />
          <Composer />
        </>
      }
    />
  );
}

export function WelcomeScene() {
  const { t } = useI18n();
  return (
    <Shell
      classes="workspace"
      main={
        <>
          <Topbar title="Cowork" />
          <div class="welcome">
            <div class="welcome-stamp"><div class="welcome-stamp-card"><svg class="welcome-stamp-art" viewBox="0 0 56 56"><circle cx="28" cy="22" r="16" fill="currentColor" /><rect class="trunk" x="25" y="34" width="6" height="16" fill="currentColor" /></svg><div class="welcome-stamp-meta"><span class="welcome-stamp-caption">Zandrel</span><span class="welcome-stamp-year">2026</span></div><span class="welcome-stamp-seal" /></div></div>
            <div class="welcome-hero"><h1 class="welcome-title">{t("cowork.title")}</h1><p class="welcome-subtitle">{t("cowork.subtitle")}</p></div>
            <div class="cowork-starters">
              {COWORK_STARTERS.map((s) => (
                <button class="cowork-starter-card" key={s.title}><span class="cowork-starter-title">{s.title}</span>{s.subtitle}</button>
              ))}
            </div>
            <div class="welcome-actions">
              <div class="welcome-actions-row"><button class="btn btn-primary welcome-open-btn"><I.FolderOpenIcon />{t("workspace.openFolder")}</button><button class="btn welcome-open-btn"><I.PlusIcon />{t("welcome.createWorkspace")}</button></div>
              <div class="welcome-recent-chips"><button class="welcome-chip"><I.FolderIcon size={13} />zandrel-app</button><button class="welcome-chip"><I.FolderIcon size={13} />notes</button></div>
            </div>
            <div class="activity-card" style={{ width: "100%", maxWidth: "560px" }}>
              <div class="activity-header"><span class="activity-title">{t("welcome.activityTitle")}</span><span class="activity-meta">42</span></div>
              <div class="activity-months"><span>Oct</span><span>Nov</span><span>Dec</span></div>
              <div class="activity-grid">
                {Array.from({ length: 7 * 26 }, (_, i) => (
                  <span key={i} class={["activity-cell", ["", "level-1", "level-2", "level-3"][(i * 7 + (i % 5)) % 4]].join(" ").trim()} />
                ))}
              </div>
            </div>
          </div>
          <div class="composer-wrap"><div class="composer"><textarea placeholder={t("chat.continuePlaceholder")} rows={1} /><div class="composer-bar"><div class="composer-right"><button class="send-btn" disabled><I.ArrowUpIcon /></button></div></div></div></div>
        </>
      }
    />
  );
}

export function ReviewScene() {
  const { t } = useI18n();
  return (
    <Shell
      classes="workspace inspector-open"
      main={
        <>
          <Topbar title="Fix the flaky upload test" />
          <Conversation />
        </>
      }
    >
      <section class="inspector">
        <div class="inspector-head">
          <div class="inspector-tabs"><button class="inspector-tab active">{t("review.title")}</button><button class="inspector-tab">{t("inspector.artifact")}</button><button class="inspector-tab">{t("inspector.activity")}</button><button class="inspector-tab"><I.GlobeIcon size={14} />{t("inspector.browser")}</button></div>
          <div class="inspector-head-actions"><button class="icon-btn" aria-label={t("review.expandPanel")}><I.ExpandIcon /></button><button class="icon-btn"><I.CloseIcon /></button></div>
        </div>
        <div class="review-toolbar">
          <div class="review-toolbar-left"><button class="review-scope-btn">{t("review.allChanges")}<I.ChevronDownIcon size={12} /></button></div>
          <div class="review-toolbar-right"><button class="icon-btn" aria-label={t("review.hideFileTree")}><I.FileTreeIcon /></button><button class="icon-btn"><I.CollapseIcon /></button><button class="btn btn-primary review-commit-btn"><I.CommitIcon />{t("review.commitOrPush")}</button></div>
        </div>
        <div class="review-workspace with-tree">
          <div class="review-tree-pane">
            <div class="review-tree-header">{t("review.changes")}<span class="review-tree-count">2</span></div>
            <input class="field review-tree-filter" placeholder={t("review.filterPlaceholder")} />
            <div class="review-tree-scroll">
              <button class="review-tree-dir"><span class="review-tree-dir-icon"><I.FolderOpenIcon size={14} /></span><span class="review-tree-name">src</span></button>
              <button class="review-tree-file active"><span class="review-tree-name">upload.ts</span><span class="review-tree-status modified">M</span></button>
              <button class="review-tree-file"><span class="review-tree-name">retry.ts</span><span class="review-tree-status added">A</span></button>
            </div>
          </div>
          <div class="review-diff-scroll">
            <div class="review-file-list">
              <div class="review-file-card"><div class="review-file-head"><I.ChevronDownIcon size={12} /><span class="review-file-path">src/upload.ts</span><span class="diff-stats"><span class="diff-stat-add">+2</span><span class="diff-stat-del">-1</span></span></div><Diff /></div>
            </div>
          </div>
        </div>
      </section>
    </Shell>
  );
}

export function BrowserScene() {
  const { t } = useI18n();
  return (
    <Shell classes="workspace inspector-open inspector-browser" main={<><Topbar title="Landing page" /><Conversation /></>}>
      <section class="inspector">
        <div class="inspector-head"><div class="inspector-tabs"><button class="inspector-tab">{t("review.title")}</button><button class="inspector-tab active"><I.GlobeIcon size={14} />{t("inspector.browser")}</button></div></div>
        <div class="browser-panel inspector-browser">
          <div class="browser-bar">
            <button class="icon-btn" aria-label={t("browser.back")}><I.ArrowLeftIcon /></button>
            <button class="icon-btn" disabled><I.ArrowRightIcon /></button>
            <button class="icon-btn"><I.ReloadIcon /></button>
            <input class="field browser-address" placeholder={t("browser.addressPlaceholder")} />
            <button class="icon-btn" aria-label={t("browser.openSystem")}><I.ExternalLinkIcon /></button>
          </div>
          <div class="browser-hint">{t("browser.framingHint")}</div>
          <div class="note note-error browser-error"><span class="note-icon"><I.ErrorCircleIcon /></span>{t("browser.refusedScheme")}</div>
          <div class="browser-empty"><span class="browser-empty-icon"><I.GlobeIcon size={22} /></span><h3>{t("browser.emptyTitle")}</h3><p>{t("browser.emptyBody")}</p></div>
        </div>
      </section>
    </Shell>
  );
}

export function SettingsScene(props: { palette: string }) {
  const { t } = useI18n();
  const palettes = ["forest", "mint", "bee", "parchment"];
  return (
    <div class="settings-page">
      <nav class="settings-sidebar">
        <div class="settings-sidebar-top drag-region"><button class="icon-btn"><I.SidebarIcon /></button></div>
        <div class="settings-back-wrap"><button class="settings-back-btn"><I.ArrowLeftIcon />{t("settings.backToApp")}</button></div>
        <div class="settings-search-box"><span class="search-icon"><I.SearchIcon size={14} /></span><input placeholder={t("settings.search")} /></div>
        <div class="settings-nav">
          <div class="settings-nav-group"><div class="settings-nav-title">{t("settings.group.account")}</div><button class="settings-nav-item"><I.GaugeIcon />{t("settings.nav.profile")}</button><button class="settings-nav-item"><I.SettingsIcon />{t("settings.nav.general")}</button><button class="settings-nav-item active"><I.SparkleIcon />{t("settings.nav.appearance")}</button></div>
          <div class="settings-nav-group"><div class="settings-nav-title">{t("settings.group.coding")}</div><button class="settings-nav-item"><I.TerminalIcon />{t("settings.nav.runtime")}</button><button class="settings-nav-item"><I.DotsGridIcon />{t("settings.nav.models")}</button><button class="settings-nav-item"><I.MemoryIcon />{t("settings.nav.memory")}</button></div>
        </div>
      </nav>
      <section class="settings-main">
        <div class="settings-topbar drag-region"><WinControls /></div>
        <div class="settings-content-scroll">
          <div class="settings-content">
            <h1 class="settings-h1">{t("settings.nav.appearance")}</h1>
            <p class="settings-subtitle">{t("settings.themeModeDesc")}</p>
            <div class="settings-section">
              <h2 class="settings-h2">{t("settings.interfaceStyle")}</h2>
              <div class="settings-card">
                <div class="settings-row settings-row-col">
                  <div class="settings-row-top"><div class="settings-row-info"><div class="settings-row-title">{t("settings.themeMode")}</div><div class="settings-row-desc">{t("settings.themeModeDesc")}</div></div><select class="field settings-select"><option>{t("settings.themeLight")}</option></select></div>
                  <div class="palette-grid">
                    {palettes.map((p) => (
                      <button key={p} class={`palette-item palette-${p}${p === props.palette ? " active" : ""}`}>
                        <div class="palette-preview"><div class="palette-preview-top" /><div class="palette-preview-body"><div class="palette-bar" /><div class="palette-line" /><div class="palette-line short" /></div></div>
                        <div class="palette-name"><span class="palette-radio">{p === props.palette && <span class="palette-radio-dot" />}</span>{t(`settings.palette.${p}`)}</div>
                      </button>
                    ))}
                  </div>
                </div>
                <div class="settings-row"><div class="settings-row-info"><div class="settings-row-title">{t("settings.blurEffects")}</div><div class="settings-row-desc">{t("settings.blurEffectsDesc")}</div></div><button class="switch on" role="switch"><span class="switch-thumb" /></button></div>
                <div class="settings-row"><div class="settings-row-info"><div class="settings-row-title">{t("settings.memoryLearn")}</div><div class="settings-row-desc">{t("settings.memoryLearnDesc")}</div></div><button class="switch" role="switch"><span class="switch-thumb" /></button></div>
                <div class="settings-row"><div class="settings-row-info"><div class="settings-row-title">{t("settings.sendMessage")}</div></div><span class="shortcut-keys"><kbd class="shortcut-kbd">Ctrl</kbd><kbd class="shortcut-kbd">Enter</kbd></span></div>
                <div class="settings-row"><div class="settings-row-info"><div class="settings-row-title">{t("settings.memoryClearAll")}</div></div><button class="btn btn-danger settings-row-btn">{t("memory.delete")}</button></div>
              </div>
            </div>
            <div class="settings-section">
              <h2 class="settings-h2">{t("providers.title")}</h2>
              <div class="provider-form"><input class="field" placeholder={t("providers.keyPlaceholder", { provider: "OpenRouter" })} /><div class="provider-error">{t("providers.badInput")}</div><div class="provider-form-actions"><button class="btn btn-quiet">{t("signin.cancel")}</button><button class="btn btn-primary">{t("providers.save")}</button></div></div>
              <p class="fine">{t("providers.privacy")}</p>
            </div>
          </div>
        </div>
      </section>
    </div>
  );
}

export function MemoryScene() {
  const { t } = useI18n();
  return (
    <Shell
      classes="workspace"
      main={
        <div class="module-page">
          <div class="memory-page">
            <div class="module-head"><div><div class="module-eyebrow">Zandrel</div><h1><I.MemoryIcon size={18} />{t("sidebar.memory")}</h1><p class="module-desc">{t("modules.memoryDesc")}</p></div><button class="btn" style={{ marginLeft: "auto" }}><I.SettingsIcon />{t("memory.status.manage")}</button></div>
            <div class="note note-warning"><span class="note-icon"><I.WarningIcon /></span>{t("memory.status.learnOff")}</div>
            <div class="memory-tabs"><button class="memory-tab active">{t("memory.tab.workspace")}<span class="memory-tab-count">3</span></button><button class="memory-tab">{t("memory.tab.global")}</button><button class="memory-tab">{t("memory.tab.workspaces")}</button></div>
            <div class="memory-toolbar"><input class="field memory-search" placeholder={t("memory.search")} /><span class="memory-count">3</span></div>
            <div class="memory-add"><textarea class="field" rows={2} placeholder={t("memory.add.placeholder")} /><div class="row"><select class="field memory-kind-select"><option>{t("memory.kind.note")}</option></select><span class="fine">{t("memory.chars", { count: 0, max: 600 })}</span><button class="btn btn-primary">{t("memory.add")}</button></div></div>
            <div class="memory-list">
              {(["preference", "lesson", "overview"] as const).map((kind) => (
                <div class="memory-entry" key={kind}>
                  <div class="memory-entry-main"><span class={`memory-kind memory-kind-${kind}`}>{t(`memory.kind.${kind}`)}</span><div class="memory-text">Use pnpm, never npm, in this repository.</div><div class="memory-entry-meta">{t("memory.source.user")} · 2 h</div></div>
                  <div class="memory-entry-actions"><button class="icon-btn icon-btn-xs"><I.SettingsIcon size={13} /></button><button class="icon-btn icon-btn-xs danger"><I.TrashIcon size={13} /></button></div>
                </div>
              ))}
            </div>
            <div class="memory-workspaces"><div class="memory-workspace current"><div class="memory-workspace-head"><button class="memory-workspace-toggle"><I.ChevronDownIcon size={12} />zandrel-app<span class="module-pill module-pill-ok">{t("memory.workspace.current")}</span></button><button class="btn btn-quiet">{t("memory.workspace.forget")}</button></div><div class="memory-workspace-path">/home/me/zandrel-app</div><div class="memory-workspace-overview">{t("memory.stats.workspace", { sessions: 12, turns: 48, notes: 3 })}</div></div></div>
            <div class="module-section-label">{t("sidebar.sites")}</div>
            <div class="site-add-form"><input class="field" placeholder={t("modules.siteNamePlaceholder")} /><input class="field" placeholder={t("modules.siteUrlPlaceholder")} /><button class="btn btn-primary">{t("modules.addSite")}</button></div>
            <div class="module-grid">
              <div class="module-card"><div class="module-card-top"><I.SitesIcon /><span class="module-card-title">Vite Dev Server</span><span class="module-pill">Preview</span></div><div class="module-path">http://localhost:5173</div><div class="module-card-foot"><button class="btn module-card-btn">{t("modules.openInBrowser")}</button><button class="icon-btn icon-btn-xs danger"><I.TrashIcon size={13} /></button></div></div>
              <div class="module-card"><div class="module-card-top"><I.AutomationsIcon /><span class="module-card-title">Review current git diff</span></div><ul class="module-sublist"><li class="module-subitem"><I.PlayIcon size={12} />{t("modules.runNow")}</li></ul></div>
              <div class="module-empty-card">{t("extensions.mcpNone")}</div>
            </div>
          </div>
        </div>
      }
    />
  );
}

export function OverlaysScene() {
  const { t } = useI18n();
  return (
    <div style={{ position: "relative", height: "100%" }}>
      <WorkspaceScene />
      <div class="usage-popover">
        <div class="usage-popover-head"><span class="usage-popover-title">{t("usage.limitsTitle")}</span><span class="badge badge-plan">Pro</span></div>
        <div class="usage-popover-rows">
          <div class="usage-popover-row"><div class="usage-popover-row-head"><span class="usage-popover-label">{t("usage.fiveHour")}</span><span class="usage-popover-val">{t("usage.usedPct", { pct: 38 })}</span></div><div class="usage-bar"><div class="usage-bar-fill" style={{ width: "38%" }} /></div><span class="usage-popover-sub">{t("usage.resetsIn", { time: "1h 05m" })}</span></div>
          <div class="usage-popover-row"><div class="usage-popover-row-head"><span class="usage-popover-label">{t("usage.weekly")}</span><span class="usage-popover-val">{t("usage.usedPct", { pct: 100 })}</span></div><div class="usage-bar"><div class="usage-bar-fill spent" style={{ width: "100%" }} /></div><span class="usage-popover-muted">{t("usage.renewsOn", { date: "Jan 3" })}</span></div>
        </div>
        <button class="usage-popover-link">{t("usage.viewAll")}<I.ArrowRightIcon size={13} /></button>
      </div>
      <div class="ctx-menu" style={{ left: "300px", top: "210px" }}>
        <button class="ctx-item">{t("session.rename")}</button><button class="ctx-item">{t("session.fork")}</button><button class="ctx-item">{t("session.archive")}</button><div class="ctx-sep" /><button class="ctx-item danger">{t("session.delete")}</button>
      </div>
      <div class="perm-popover" style={{ position: "absolute", top: "86px", right: "24px" }}>
        <button class="perm-option active"><span class="perm-opt-icon"><I.HandIcon /></span><span class="perm-opt-body"><span class="perm-opt-title">{t("perm.askTitle")}</span><span class="perm-opt-desc">{t("perm.askDesc")}</span></span><span class="perm-opt-check"><I.CheckIcon /></span></button>
        <button class="perm-option"><span class="perm-opt-icon"><I.ShieldIcon /></span><span class="perm-opt-body"><span class="perm-opt-title">{t("perm.editsTitle")}</span><span class="perm-opt-desc">{t("perm.editsDesc")}</span></span></button>
        <button class="perm-option perm-option-danger"><span class="perm-opt-icon"><I.ShieldIcon /></span><span class="perm-opt-body"><span class="perm-opt-title">{t("perm.autoTitle")}</span><span class="perm-opt-desc">{t("perm.autoDesc")}</span></span></button>
      </div>
      <div class="update-banner">
        <div class="update-banner-title">{t("update.title")}</div>
        <div class="update-banner-body">{t("update.downloadingPercent", { percent: 48 })}</div>
        <div class="update-banner-bar"><div class="update-banner-fill" style={{ width: "48%" }} /></div>
        <div class="update-banner-note">{t("update.restartNote")}</div>
        <div class="update-banner-actions"><button class="btn btn-quiet">{t("update.later")}</button><button class="btn btn-primary">{t("update.install")}</button></div>
      </div>
    </div>
  );
}

export function DialogScene() {
  const { t } = useI18n();
  return (
    <div style={{ position: "relative", height: "100%" }}>
      <WorkspaceScene />
      <div class="overlay">
        <div class="modal new-task-modal" role="dialog" aria-modal="true">
          <div class="modal-head"><h2>{t("newTask.title")}</h2><button class="icon-btn"><I.CloseIcon /></button></div>
          <p class="new-task-subtitle">{t("newTask.subtitle")}</p>
          <div class="label">{t("newTask.workspaceTitle")}</div>
          <div class="new-task-hint">{t("newTask.workspaceHint")}</div>
          <div class="new-task-form"><input class="field" placeholder={t("newTask.workspacePlaceholder")} /><button class="btn btn-primary">{t("newTask.createButton")}</button></div>
          <div class="label" style={{ marginTop: "16px" }}>{t("newTask.folderTitle")}</div>
          <button class="btn new-task-folder-btn"><I.FolderOpenIcon />{t("newTask.chooseFolder")}</button>
          <div class="label" style={{ marginTop: "16px" }}>{t("newTask.recentTitle")}</div>
          <div class="new-task-recent-list"><button class="new-task-recent-item"><I.FolderIcon />zandrel-app</button><button class="new-task-recent-item"><I.FolderIcon />notes</button></div>
          <div class="modal-actions"><button class="btn">{t("signin.cancel")}</button></div>
        </div>
      </div>
    </div>
  );
}

export function CatalogueScene() {
  // Positioned, transformed boxes keep fixed-position samples inside their own cell.
  const cell = { position: "relative", transform: "translateZ(0)", overflow: "hidden", minHeight: "34px", padding: "4px", border: "1px dashed var(--border)", borderRadius: "6px", fontSize: "11px" };
  return (
    <div style={{ height: "100%", overflow: "auto", padding: "16px", background: "var(--canvas)" }}>
      {CLASS_FAMILIES.map(([family, classes]) => (
        <section key={family} style={{ marginBottom: "14px" }}>
          <h3 style={{ margin: "0 0 6px", fontSize: "12px", color: "var(--ink-3)" }}>{family}</h3>
          <div style={{ display: "grid", gridTemplateColumns: "repeat(auto-fill, minmax(170px, 1fr))", gap: "6px" }}>
            {classes.map((name) => (
              <div key={name} style={cell}>
                <div class={name}>{name}</div>
              </div>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}

const SAMPLE_IMAGE =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="640" height="400"><rect width="640" height="400" fill="#2c6a4f"/><circle cx="470" cy="120" r="60" fill="#f3e7b8"/><path d="M0 400 L220 170 L380 330 L470 250 L640 400Z" fill="#1c503a"/></svg>',
  );

export function ViewerScene() {
  const { t } = useI18n();
  return (
    <div style={{ position: "relative", height: "100%" }}>
      <WorkspaceScene />
      <div class="image-lightbox" role="dialog" aria-label={t("chat.imagePreview")}>
        <div class="image-lightbox-top">
          <span class="image-lightbox-count">2 / 3</span>
          <button class="image-lightbox-btn" aria-label={t("chat.copyImage")}><I.CopyIcon /></button>
          <button class="image-lightbox-btn" aria-label={t("settings.close")}><I.CloseIcon /></button>
        </div>
        <button class="image-lightbox-btn image-lightbox-nav prev" aria-label={t("chat.previousImage")}><I.ArrowLeftIcon size={18} /></button>
        <figure class="image-lightbox-stage">
          <img class="image-lightbox-img" src={SAMPLE_IMAGE} alt="" />
          <figcaption class="image-lightbox-caption">mountains.png</figcaption>
        </figure>
        <button class="image-lightbox-btn image-lightbox-nav next" aria-label={t("chat.nextImage")}><I.ArrowRightIcon size={18} /></button>
        <div class="image-lightbox-toast">{t("chat.imageCopied")}</div>
        <div class="image-context-menu" style={{ left: "640px", top: "360px" }}>
          <button class="image-context-item">{t("chat.copyImage")}</button>
        </div>
      </div>
    </div>
  );
}
