import { SearchIcon } from "../../appearance";

/** The settings' search field with its magnifier. */
export function SearchBox(props: { value: string; placeholder: string; onInput: (value: string) => void }) {
  return (
    <div class="settings-search-box">
      <span class="search-icon">
        <SearchIcon size={14} />
      </span>
      <input value={props.value} aria-label={props.placeholder} placeholder={props.placeholder} onInput={(e) => props.onInput(e.currentTarget.value)} />
    </div>
  );
}
