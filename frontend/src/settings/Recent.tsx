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
              {/* The title has a box of its own and takes its own direction, so a right-to-left
                  title keeps its start in view and loses its end to the ellipsis. */}
              <span className="flex min-w-0 items-baseline">
                <span className="max-w-full shrink-0 truncate font-medium">{entry.summary}</span>
                {entry.title && (
                  <>
                    <span className="shrink-0 whitespace-pre text-ink-muted"> · </span>
                    <span dir="auto" className="min-w-0 truncate text-ink-muted">
                      {entry.title}
                    </span>
                  </>
                )}
              </span>
              <span className="shrink-0 text-xs text-ink-muted tabular-nums">{entry.at.toLocaleTimeString()}</span>
            </li>
          ))}
        </ul>
      )}
    </Section>
  )
}
