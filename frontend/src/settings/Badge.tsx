import type { ReactNode } from 'react'

export function Badge({ tone, children }: { tone?: 'warn'; children: ReactNode }) {
  const colours =
    tone === 'warn'
      ? 'bg-amber-100 text-amber-800 dark:bg-amber-900/50 dark:text-amber-200'
      : 'bg-green-100 text-green-800 dark:bg-green-900/50 dark:text-green-200'
  return <span className={`rounded px-1.5 py-px ${colours}`}>{children}</span>
}
