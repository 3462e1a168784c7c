/** Three bars that move while something plays; the style sheet animates them. */
export function PlayingBars() {
  return (
    <span className="playing-bars" aria-hidden="true">
      <span />
      <span />
      <span />
    </span>
  )
}
