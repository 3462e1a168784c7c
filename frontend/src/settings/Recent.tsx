import type { RecentEntry } from './logic'
import { Section } from './Section'

/** The newest key actions, as the program reported them. */
export function Recent({ recent }: { recent: RecentEntry[] }) {
  return (
    <Section title="Recent">
      {recent.length === 0 ? (
        <p className="text-ink-muted">Press ⏮ or ⏭ and it shows up here.</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {recent.map((entry) => (
            <li key={entry.key} className="flex items-baseline justify-between gap-3">
              <span className="min-w-0 truncate">
                <span className="font-medium">{entry.summary}</span>
                {entry.title && <span className="text-ink-muted">{` · ${entry.title}`}</span>}
              </span>
              <span className="shrink-0 text-xs text-ink-muted tabular-nums">{entry.at.toLocaleTimeString()}</span>
            </li>
          ))}
        </ul>
      )}
    </Section>
  )
}
