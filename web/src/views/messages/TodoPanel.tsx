import { useState } from "preact/hooks";
import type { TodoItem } from "../../chat/types";
import { todoProgress } from "../../chat/parsers";
import { CheckIcon, ChevronDownIcon, ListIcon } from "../../appearance/icons";
import { useI18n } from "../../i18n/I18nProvider";

const MARKS: Record<TodoItem["status"], string> = {
  completed: "todo-mark todo-mark-done",
  in_progress: "todo-mark todo-mark-active",
  cancelled: "todo-mark todo-mark-cancelled",
  pending: "todo-mark",
};

const ROWS: Record<TodoItem["status"], string> = {
  completed: "todo-row todo-row-completed",
  in_progress: "todo-row todo-row-in_progress",
  cancelled: "todo-row todo-row-cancelled",
  pending: "todo-row",
};

export function TodoList({ todos }: { todos: readonly TodoItem[] }) {
  const { t } = useI18n();
  return (
    <ul class="todo-list">
      {todos.map((todo, i) => (
        <li key={i} class={ROWS[todo.status]} title={t(`todo.status.${todo.status}`)}>
          <span class={MARKS[todo.status]} aria-hidden="true">
            {todo.status === "completed" && <CheckIcon size={10} />}
            {todo.status === "cancelled" && "×"}
          </span>
          <span class="todo-content">{todo.content}</span>
        </li>
      ))}
    </ul>
  );
}

export function TodoPanel({ todos }: { todos: readonly TodoItem[] }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(true);
  if (todos.length === 0) return null;
  const { done, total } = todoProgress(todos);
  const percent = total === 0 ? 0 : Math.round((done / total) * 100);
  return (
    <div class={open ? "todo-panel open" : "todo-panel"}>
      <button type="button" class="todo-panel-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span class="todo-panel-icon"><ListIcon size={14} /></span>
        <span class="todo-panel-title">{t("todo.title")}</span>
        <span class="todo-panel-progress">{t("todo.progress", { done, total })}</span>
        <span class="meta-context-bar" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
          <span class="meta-context-fill" style={{ width: `${percent}%` }} />
        </span>
        <span class="todo-panel-chevron"><ChevronDownIcon size={14} /></span>
      </button>
      {open && (
        <div class="todo-panel-body">
          <TodoList todos={todos} />
        </div>
      )}
    </div>
  );
}
