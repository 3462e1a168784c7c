// Icons draw in the current text colour and are hidden from assistive technology: the
// button around an icon carries the accessible name.
import type { ReactNode, SVGProps } from 'react'

function Svg({
  size,
  box,
  children,
  ...rest
}: { size: number; box: number; children: ReactNode } & SVGProps<SVGSVGElement>) {
  return (
    <svg
      width={size}
      height={size}
      viewBox={`0 0 ${box} ${box}`}
      fill="currentColor"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {children}
    </svg>
  )
}

export function PlayIcon() {
  return (
    <Svg size={14} box={16}>
      <path d="M4.5 2.6v10.8c0 .8.9 1.3 1.6.9l8.6-5.4c.6-.4.6-1.4 0-1.8L6.1 1.7c-.7-.4-1.6.1-1.6.9z" />
    </Svg>
  )
}

export function PauseIcon() {
  return (
    <Svg size={14} box={16}>
      <rect x="3.5" y="2" width="3.2" height="12" rx="1" />
      <rect x="9.3" y="2" width="3.2" height="12" rx="1" />
    </Svg>
  )
}

export function PreviousIcon() {
  return (
    <Svg size={14} box={16}>
      <rect x="2.5" y="2.5" width="2" height="11" rx="1" />
      <path d="M13.5 3.4v9.2c0 .8-.9 1.2-1.5.8L5.6 8.8c-.6-.4-.6-1.2 0-1.6L12 2.6c.6-.4 1.5 0 1.5.8z" />
    </Svg>
  )
}

export function NextIcon() {
  return (
    <Svg size={14} box={16}>
      <path d="M2.5 3.4v9.2c0 .8.9 1.2 1.5.8l6.4-4.6c.6-.4.6-1.2 0-1.6L4 2.6c-.6-.4-1.5 0-1.5.8z" />
      <rect x="11.5" y="2.5" width="2" height="11" rx="1" />
    </Svg>
  )
}

/** A jump of `seconds`: the circle's arrow points back, or is mirrored for a jump forward. */
export function JumpIcon({ seconds, back }: { seconds: number; back: boolean }) {
  return (
    <Svg size={24} box={24}>
      <g
        transform={back ? undefined : 'translate(24 0) scale(-1 1)'}
        fill="none"
        stroke="currentColor"
        strokeWidth="1.6"
        strokeLinecap="round"
        strokeLinejoin="round"
      >
        <path d="M12 4a8.5 8.5 0 1 1-7.36 4.25" />
        <path d="M14.6 1.5 12 4l2.6 2.5" />
      </g>
      <text
        x="12"
        y="12.5"
        textAnchor="middle"
        dominantBaseline="central"
        fontFamily="system-ui, sans-serif"
        fontWeight="600"
        fontSize={seconds >= 100 ? 6.5 : 8.5}
      >
        {seconds}
      </text>
    </Svg>
  )
}

export function ChevronDownIcon() {
  return (
    <Svg size={8} box={8} fill="none">
      <path
        d="M1.5 2.8 4 5.3l2.5-2.5"
        stroke="currentColor"
        strokeWidth="1.2"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </Svg>
  )
}

export function CloseIcon() {
  return (
    <Svg size={10} box={10} fill="none">
      <path d="m2 2 6 6M8 2 2 8" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
    </Svg>
  )
}

export function SpeakerIcon({ muted }: { muted: boolean }) {
  return (
    <Svg size={16} box={16}>
      <path d="M2 6.2v3.6c0 .4.3.7.7.7h2.1l3 2.6c.5.4 1.2.1 1.2-.5V3.4c0-.6-.7-.9-1.2-.5l-3 2.6H2.7c-.4 0-.7.3-.7.7z" />
      {muted ? (
        <path d="m11 6 3.5 4M14.5 6 11 10" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
      ) : (
        <g fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinecap="round">
          <path d="M10.8 5.8a3 3 0 0 1 0 4.4" />
          <path d="M12.6 3.9a5.6 5.6 0 0 1 0 8.2" />
        </g>
      )}
    </Svg>
  )
}

/** A chevron pointing right, turned to point down when open. */
export function DisclosureIcon({ open }: { open: boolean }) {
  return (
    <Svg
      size={10}
      box={10}
      fill="none"
      className={`text-ink-muted transition-transform duration-150 ${open ? 'rotate-90' : ''}`}
    >
      <path
        d="M3.5 2 6.5 5l-3 3"
        stroke="currentColor"
        strokeWidth="1.4"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </Svg>
  )
}

export function GearIcon() {
  return (
    <Svg size={16} box={16} fill="none">
      <g stroke="currentColor" strokeWidth="1.4" strokeLinecap="round">
        <circle cx="8" cy="8" r="3.2" />
        <path d="M8 1.2v1.9M8 12.9v1.9M1.2 8h1.9M12.9 8h1.9M3.2 3.2l1.35 1.35M11.45 11.45l1.35 1.35M3.2 12.8l1.35-1.35M11.45 4.55l1.35-1.35" />
      </g>
    </Svg>
  )
}
