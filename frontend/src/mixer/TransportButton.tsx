import type { ReactNode } from 'react'

export interface TransportButtonProps {
  label: string
  disabled: boolean
  primary?: boolean
  solid?: boolean
  onClick: () => void
  children: ReactNode
}

const BASE =
  'flex size-8 shrink-0 items-center justify-center rounded-full transition-colors focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-action disabled:opacity-35'

// A disabled button keeps its resting look under the pointer, so its hover classes go.
function look(primary: boolean, solid: boolean, disabled: boolean): string {
  if (primary) {
    return disabled
      ? 'bg-neutral-400 text-white'
      : 'bg-action text-white shadow-[inset_0_1px_0_#ffffff59,0_2px_10px_#2072dd73] hover:bg-action-hover'
  }
  if (solid) return `bg-tile text-ink shadow-sm ${disabled ? '' : 'hover:bg-white'}`
  return `text-ink ${disabled ? '' : 'hover:bg-wash'}`
}

/** One round button of a card's transport row: plain, solid, or primary (the action colour). */
export function TransportButton({
  label,
  disabled,
  primary = false,
  solid = false,
  onClick,
  children,
}: TransportButtonProps) {
  return (
    <button
      type="button"
      className={`${BASE} ${look(primary, solid, disabled)}`}
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  )
}
