import { createContext } from 'react'

/**
 * Whether the mixer is on screen and shown: while it is not, its cards keep no timers and
 * render nothing of their own. Outside a mixer a card is always live.
 */
export const MixerLive = createContext(true)
