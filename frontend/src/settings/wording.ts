/** The keys that let a media or volume key through unchanged, in this platform's words. */
export const MODIFIERS = 'Shift, Ctrl, Alt or Win'
