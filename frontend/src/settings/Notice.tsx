import type { ReactNode } from 'react'

const TONES = {
  error: 'border-red-300 bg-red-50 text-red-800 dark:border-red-800 dark:bg-red-950 dark:text-red-200',
  neutral: 'border-neutral-200 bg-white dark:border-neutral-700 dark:bg-neutral-800',
}

export function Notice({ tone, children }: { tone: 'error' | 'neutral'; children: ReactNode }) {
  return (
    <div
      role={tone === 'error' ? 'alert' : 'status'}
      className={`rounded-lg border px-3 py-2 ${TONES[tone] ?? TONES.neutral}`}
    >
      {children}
    </div>
  )
}
