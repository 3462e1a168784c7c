import './styles.css'
import { currentLabel } from './shared/bridge'
import { startPage } from './start'

startPage(currentLabel())
