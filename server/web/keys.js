// Which keys the hot-key lock (考试时禁用热键) refuses, without the page: every Ctrl, Alt or Meta
// chord, the function keys and the context-menu key, wherever the focus is; never the browser's
// zoom (Ctrl or Meta with +, -, = or 0), which an examinee who needs large text must keep.
const ZOOM = new Set(['+', '-', '=', '0', '_', 'Add', 'Subtract']);

export function refusedKey(e) {
  if (e.isComposing || e.key === 'Process') return false; // the input method's own keys
  if ((e.ctrlKey || e.metaKey) && !e.altKey && ZOOM.has(e.key)) return false;
  return e.ctrlKey || e.metaKey || e.altKey || /^F\d+$/.test(e.key) || e.key === 'ContextMenu';
}
